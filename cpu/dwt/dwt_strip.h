// The vertical wavelet transform of one resolution, streamed through a buffer of one strip.
#pragma once

#include "common/memory/named_buffer.h"
#include "common/rect.h"
#include "cpu/dwt/dwt.h"

namespace velzo::j2k::enc::cpu {

// The outputs interleave: row y is low-pass if y is even. Rows count in the resolution's
// coordinates.
class DwtStrip {
 public:
  // A strip other than the last leaves at least this many output rows, so that the last one holds
  // all the input rows that the bottom extension mirrors.
  static constexpr uint32_t kMinRowsLeft = 2 * kReach97;

  explicit DwtStrip(const HostAllocatorCallbacks& allocator,
                    const DWT& dwt = DWT::forInstructionSet())
      : dwt_(dwt), rows_(allocator), state_(allocator) {}

  void init(const Rect& area, bool reversible);

  // Moves on to the strip that gives the outputs above `outputEnd`: an even row, or the area's end.
  void advance(uint32_t outputEnd);

  // The strip's inputs begin where those of the strip before it ended.
  uint32_t inputEnd() const { return static_cast<uint32_t>(std::min<int64_t>(end_, area_.y1)); }
  Rows input(uint32_t y) { return rowsFrom(y); }

  // Transforms some of the columns once all inputs are there. Any threads may take other columns.
  void transform(uint32_t firstColumn, uint32_t columnCount);

  Rows output(uint32_t y) { return rowsFrom(y + lag()); }

 private:
  int64_t lag() const { return area_.height() == 1 ? 0 : reach_ - 1; }
  int64_t firstBegin() const { return int64_t{roundDown(area_.y0, 2)} - reach_ - 1; }
  Rows rowsFrom(int64_t y) { return Rows{rows_.data(), stride_}.from(y - begin_); }
  int64_t mirrored(int64_t y) const;
  void transformLoneRow(uint32_t firstColumn, uint32_t columnCount);

  const DWT& dwt_;
  ScratchBuffer<Coefficient> rows_;
  ScratchBuffer<Coefficient> state_;
  Rect area_;
  size_t stride_ = 0;
  bool reversible_ = false;
  uint32_t reach_ = 0;
  // The rows of the symmetrically extended signal that the buffer holds. Both are odd.
  int64_t begin_ = 0;
  int64_t end_ = 0;
};

}  // namespace velzo::j2k::enc::cpu
