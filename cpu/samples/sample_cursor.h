// Where one component's input samples lie, how to decode them and where their coefficients go.
#pragma once

#include "common/rect.h"
#include "config/sample_format.h"
#include "cpu/rows.h"

namespace velzo::j2k::enc::cpu {

// A container is read into the top bytes of a word, where every data type has its sign bit.
// Shifting right by `containerShift` and left by `depthShift` then leaves the sample at the top.
struct SampleDecoding {
  uint32_t containerShift = 0;
  uint32_t depthShift = 0;
  uint32_t levelShift = 0;  // The top bit for unsigned samples: flipping it is T.800 G-1.
  uint32_t upshift = 0;
};

struct SampleCursor {
  SampleCursor() = default;
  // At `position`, counted in samples of the component from its first one.
  SampleCursor(const void* samples, const ComponentFormat& format, uint32_t upshift, Point position,
               Rows rows);

  // Reads the containers from `begin` to `end` of a row one by one, whatever their distance.
  void loadContainers(size_t row, size_t begin, size_t end) const;

  const uint8_t* source = nullptr;
  // In bytes and modulo 2^64, which covers negative strides.
  uint64_t offset = 0;
  uint64_t stepX = 0;
  uint64_t stepY = 0;
  SampleDataType dataType = SampleDataType::U8;
  uint32_t containerSize = 0;
  bool bigEndian = false;
  SampleDecoding decoding;
  Rows destination;
};

}  // namespace velzo::j2k::enc::cpu
