// The order in which rate control takes truncation points, and a histogram of their bytes along it.
#pragma once

#include <array>
#include <bit>

#include "codestream/layer_contribution.h"

namespace velzo::j2k::enc::common {

// A point's slope, and below it the number of its code-block: without that, equal blocks would come
// and go all at once and leave a limit unfilled. The bits of a positive float grow with its value.
using SlopeRank = uint64_t;

// As a threshold a rank takes the points below it.
inline constexpr SlopeRank kTakeNothing = 0;
inline constexpr SlopeRank kTakeEverything = UINT64_MAX;

constexpr SlopeRank slopeRank(const TruncationRecord& point, uint32_t codeblockNumber) {
  return SlopeRank{std::bit_cast<uint32_t>(point.slope)} << 32 | codeblockNumber;
}

// What a point adds to the one before it, which may be the longer one by a termination byte.
constexpr uint32_t addedBytes(std::span<const TruncationRecord> points, size_t index) {
  return saturatingSub(terminatedLength(points[index]),
                       index ? terminatedLength(points[index - 1]) : 0);
}

class HostRateBins {
 public:
  static constexpr uint32_t kCount = 8160;  // 32 to an octave, for every finite slope.

  // The bin that a threshold cuts; those below it are taken whole.
  static constexpr uint32_t binOf(SlopeRank rank) {
    return static_cast<uint32_t>(std::min<SlopeRank>(rank >> kBinShift, kCount));
  }
  static constexpr SlopeRank thresholdBelow(uint32_t bin) {
    return bin < kCount ? SlopeRank{bin} << kBinShift : kTakeEverything;
  }

  void clear() {
    std::ranges::fill(usedBins(), 0);
    firstBin_ = kCount;
    endBin_ = 0;
  }

  void add(std::span<const TruncationRecord> points) {
    for (size_t index = 0; index < points.size(); ++index) {
      const uint32_t bin = std::min(binOf(slopeRank(points[index], 0)), kCount - 1);
      bytes_[bin] += addedBytes(points, index);
      firstBin_ = std::min(firstBin_, bin);
      endBin_ = std::max(endBin_, bin + 1);
    }
  }

  // Once, between the last `add` and the first `bytesBelow`.
  void accumulate() {
    uint64_t sum = 0;
    for (uint64_t& bytes : usedBins()) bytes = sum += bytes;
  }

  uint64_t bytesBelow(uint32_t bin) const {
    return bin > firstBin_ ? bytes_[std::min(bin, endBin_) - 1] : 0;
  }

 private:
  static constexpr uint32_t kBinShift = 32 + 18;

  std::span<uint64_t> usedBins() {
    return {bytes_.data() + firstBin_, saturatingSub(endBin_, firstBin_)};
  }

  std::array<uint64_t, kCount> bytes_{};
  uint32_t firstBin_ = kCount;
  uint32_t endBin_ = 0;
};

}  // namespace velzo::j2k::enc::common
