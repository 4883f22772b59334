#include "cpu/dwt/dwt_strip.h"

#include <cstdlib>

namespace velzo::j2k::enc::cpu {

void DwtStrip::init(const Rect& area, bool reversible) {
  area_ = area;
  stride_ = rowStride(area.width());
  reversible_ = reversible;
  reach_ = reversible ? kReach53 : kReach97;
  begin_ = end_ = firstBegin();
  // The top extension flushes the state out before the first output. Zeros only keep denormals,
  // which are slow, out of those rows.
  state_.clear();
  state_.assign(reach_ * stride_, 0);
}

void DwtStrip::advance(uint32_t outputEnd) {
  begin_ = end_;
  end_ = static_cast<int64_t>(roundUp<uint64_t>(outputEnd, 2)) + reach_ - 1;
  rows_.clear();
  rows_.resize(saturatingMul(end_ - begin_, stride_));
}

// T.800 F-4. The outermost rows of the top extension reach no output, and the first strip may not
// hold their images yet: any row does for them.
int64_t DwtStrip::mirrored(int64_t y) const {
  const int64_t period = 2 * (int64_t{area_.height()} - 1);
  const int64_t phase = std::abs(y - area_.y0) % period;
  return std::min<int64_t>(area_.y0 + std::min(phase, period - phase), inputEnd() - 1);
}

void DwtStrip::transform(uint32_t firstColumn, uint32_t columnCount) {
  if (area_.height() == 1) return transformLoneRow(firstColumn, columnCount);

  auto columnsFrom = [&](int64_t y) { return Rows{rowsFrom(y).data + firstColumn, stride_}; };
  auto extend = [&](int64_t from, int64_t to) {
    for (int64_t y = from; y < to; ++y) {
      std::copy_n(columnsFrom(mirrored(y)).data, columnCount, columnsFrom(y).data);
    }
  };
  extend(begin_, area_.y0);
  extend(area_.y1, end_);

  DWT::Vertical* const vertical = reversible_ ? dwt_.vertical53 : dwt_.vertical97;
  vertical(columnsFrom(begin_), (end_ - begin_) / 2, {state_.data() + firstColumn, stride_},
           columnCount);
}

// Each column is a signal of one sample, which the horizontal kernels know how to treat.
void DwtStrip::transformLoneRow(uint32_t firstColumn, uint32_t columnCount) {
  DWT::Horizontal* const kernel = reversible_ ? dwt_.horizontal53 : dwt_.horizontal97;
  for (Coefficient& sample : std::span(input(area_.y0).data + firstColumn, columnCount)) {
    kernel(&sample, &sample, &sample, 1, area_.y0 % 2 != 0);
  }
}

}  // namespace velzo::j2k::enc::cpu
