// How input samples lie in the caller's buffer: per-component formats and the predefined layouts.
#pragma once

#include "common/memory/named_buffer.h"
#include "common/rect.h"
#include "velzo_j2k_enc.h"

namespace velzo::j2k::enc::common {

enum class SampleDataType : uint32_t {
  U8 = VELZO_J2K_ENC_DATA_TYPE_8BIT,
  U16Le = VELZO_J2K_ENC_DATA_TYPE_16BIT_LE,
  U16Be = VELZO_J2K_ENC_DATA_TYPE_16BIT_BE,
  U32Le = VELZO_J2K_ENC_DATA_TYPE_32BIT_LE,
  U32Be = VELZO_J2K_ENC_DATA_TYPE_32BIT_BE,
};

constexpr bool isBigEndian(SampleDataType type) {
  return type == SampleDataType::U16Be || type == SampleDataType::U32Be;
}

// The public header names every layout; the library singles out only these.
enum class SamplesFormatType : uint32_t { None = 0, V210 = VELZO_J2K_ENC_422_U10_V210 };

struct Sampling {
  uint8_t x = 1;
  uint8_t y = 1;

  bool operator==(const Sampling&) const = default;
};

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

// What a profile needs to know of a predefined layout. All zero for a type that names none.
struct LayoutTraits {
  uint16_t componentCount = 0;
  uint8_t bitDepth = 0;
  Sampling chroma;  // Of components 1 and 2.
};

uint32_t bytesPerSample(SampleDataType type);
LayoutTraits layoutTraits(SamplesFormatType type);

// Replaces `formats` by those of a predefined layout for an image of the given size.
void setSampleFormat(NamedBuffer<ComponentFormat>& formats, SamplesFormatType type, Size size);

// From the C interface's numbers; both refuse unknown ones.
SamplesFormatType toInternalSamplesFormatType(int32_t type);
SampleDataType toInternalDataType(int32_t type);

const char* samplesFormatTypeName(SamplesFormatType type);  // For refusals; never fails.
const char* samplesFormatName(SamplesFormatType type);      // For the dump.
const char* dataTypeName(SampleDataType type);

}  // namespace velzo::j2k::enc::common
