// How input samples lie in the caller's buffer: per-component formats and the predefined layouts.
#pragma once

#include "common/namespaces.h"

namespace velzo::j2k::enc::common {

enum class SampleDataType : uint32_t { U8 = 1, U16Le, U16Be, U32Le, U32Be };

// The public header names every layout; the library singles out only these.
enum class SamplesFormatType : uint32_t { None = 0, V210 = 27 };

// Sample (x, y) is the container at offset + x * strideX + y * strideY: positions count containers
// of `dataType`, not bytes. V210 formats carry only the depth, the sampling and the row pitch.
struct ComponentFormat {
  SampleDataType dataType = SampleDataType::U8;
  uint64_t offset = 0;
  int64_t strideX = 0;
  int64_t strideY = 0;
  uint8_t bitDepth = 8;
  uint8_t bitShift = 0;
  bool isSigned = false;
  uint8_t samplingFactorX = 1;
  uint8_t samplingFactorY = 1;
};

uint32_t bytesPerSample(SampleDataType type);

}  // namespace velzo::j2k::enc::common
