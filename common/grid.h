// An area cut into cells of one size, as an image into tiles or a band into code-blocks.
#pragma once

#include "common/arithmetic.h"
#include "common/rect.h"

namespace velzo::common {

// An area cut into cells of one size, counted in raster order and clipped to the area.
class Grid {
 public:
  class Iterator {
   public:
    Iterator(const Grid& grid, uint64_t index) : grid_(&grid), index_(index) {}

    Rect operator*() const { return (*grid_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    const Grid* grid_;
    uint64_t index_;
  };

  Grid() = default;
  // Cell borders lie at the anchor plus multiples of the cell size. An axis on which the area is
  // empty has no cells; the other keeps its own.
  Grid(Rect area, Size cellSize, Point anchor = {})
      : area_(area),
        cellSize_(cellSize),
        origin_{anchor.x + roundDown(area.x0 - anchor.x, cellSize.width),
                anchor.y + roundDown(area.y0 - anchor.y, cellSize.height)},
        columns_(area.width() ? ceilDiv(area.x1 - origin_.x, cellSize.width) : 0),
        rows_(area.height() ? ceilDiv(area.y1 - origin_.y, cellSize.height) : 0) {}

  const Rect& area() const { return area_; }
  Size cellSize() const { return cellSize_; }
  // The corner of the first cell before clipping.
  Point origin() const { return origin_; }
  uint32_t columns() const { return columns_; }
  uint32_t rows() const { return rows_; }
  uint64_t count() const { return uint64_t{columns_} * rows_; }

  Rect cell(uint32_t column, uint32_t row) const {
    const uint64_t x = origin_.x + uint64_t{column} * cellSize_.width;
    const uint64_t y = origin_.y + uint64_t{row} * cellSize_.height;
    return area_.clipped(x, y, x + cellSize_.width, y + cellSize_.height);
  }
  Rect operator[](uint64_t index) const {
    return cell(static_cast<uint32_t>(index % columns_), static_cast<uint32_t>(index / columns_));
  }

  uint32_t columnAt(uint32_t x) const { return (x - origin_.x) / cellSize_.width; }
  uint32_t rowAt(uint32_t y) const { return (y - origin_.y) / cellSize_.height; }
  uint64_t indexAt(Point point) const {
    return uint64_t{rowAt(point.y)} * columns_ + columnAt(point.x);
  }

  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, count()}; }

 private:
  Rect area_;
  Size cellSize_{1, 1};
  Point origin_;
  uint32_t columns_ = 0;
  uint32_t rows_ = 0;
};

}  // namespace velzo::common
