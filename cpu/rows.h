// Rows of coefficients on their way from the sample readers to the block coder.
#pragma once

#include "common/arithmetic.h"
#include "common/memory/allocator.h"

namespace velzo::j2k::enc::cpu {

// The bits of an int32_t on the reversible path and of a float on the irreversible one.
using Coefficient = uint32_t;

inline constexpr size_t kCoefficientsPerLine = kCacheLineAlignment / sizeof(Coefficient);

struct Rows {
  Coefficient* data = nullptr;
  size_t stride = 0;

  [[gnu::always_inline]] Coefficient* operator[](size_t row) const { return data + row * stride; }
  Rows from(size_t row) const { return {(*this)[row], stride}; }
};

// An odd number of cache lines, so that the rows of a column spread over all cache sets.
constexpr size_t rowStride(size_t width) {
  return (ceilDiv(width, kCoefficientsPerLine) | 1) * kCoefficientsPerLine;
}

}  // namespace velzo::j2k::enc::cpu
