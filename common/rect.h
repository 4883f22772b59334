// Points, sizes and rectangles on an unsigned grid.
#pragma once

#include <algorithm>

#include "common/arithmetic.h"

namespace velzo::common {

struct Point {
  uint32_t x = 0;
  uint32_t y = 0;

  bool operator==(const Point&) const = default;
};

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;

  bool operator==(const Size&) const = default;
};

// The ends are exclusive and never below the starts.
struct Rect {
  uint32_t x0 = 0;
  uint32_t y0 = 0;
  uint32_t x1 = 0;
  uint32_t y1 = 0;

  constexpr uint32_t width() const { return x1 - x0; }
  constexpr uint32_t height() const { return y1 - y0; }
  constexpr uint64_t area() const { return uint64_t{width()} * height(); }
  constexpr bool empty() const { return x0 == x1 || y0 == y1; }
  constexpr Point origin() const { return {x0, y0}; }
  constexpr Size size() const { return {width(), height()}; }

  // The same area on a coarser grid, every bound rounded up (T.800 B-12).
  constexpr Rect subsampled(uint32_t factorX, uint32_t factorY) const {
    return {ceilDiv(x0, factorX), ceilDiv(y0, factorY), ceilDiv(x1, factorX), ceilDiv(y1, factorY)};
  }

  // The part inside the given bounds, which may lie beyond 32 bits.
  constexpr Rect clipped(uint64_t left, uint64_t top, uint64_t right, uint64_t bottom) const {
    auto clampX = [&](uint64_t x) {
      return static_cast<uint32_t>(std::clamp<uint64_t>(x, x0, x1));
    };
    auto clampY = [&](uint64_t y) {
      return static_cast<uint32_t>(std::clamp<uint64_t>(y, y0, y1));
    };
    return {clampX(left), clampY(top), clampX(right), clampY(bottom)};
  }

  bool operator==(const Rect&) const = default;
};

}  // namespace velzo::common
