/*
 * Counts coded bytes by slope and derives from them the slope below which a volume's passes are
 * refused. Coding threads add to the bins through `acceptTruncationPoint`, while one thread at a
 * time walks the bins and raises thresholds, which later calls then read. Atomics without ordering
 * suffice for the counts, as a late value only delays a refusal.
 */
#include "cpu/tier1/counter_table.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velzo::j2k::enc::cpu {

uint32_t slopeIndex(float distortionDecrease, uint32_t addedBytes) {
  constexpr float kScale = 3.321928f;
  constexpr float kIndicesPerUnit = 32;
  constexpr float kUnitSlopeIndex = 500;
  const float steepness =
      std::log(distortionDecrease) * kScale - std::log(static_cast<float>(addedBytes)) * kScale;
  // Equal decrease and bytes give index 500, and a steepness of 1.5 gives 500 + 48 = 548. Clamping
  // comes before the conversion, which is undefined for a negative or too large float.
  const float index = kUnitSlopeIndex - std::trunc(-kIndicesPerUnit * steepness);
  return static_cast<uint32_t>(std::clamp<float>(index, 0, kMaxSlopeIndex));
}

void CounterTable::reset(std::span<const RateControlVolume> volumes) {
  volumeCount_ = volumes.size();
  for (size_t index = 0; index < volumeCount_; ++index) {
    Volume& volume = volumes_[index];
    volume.rateBytes = volumes[index].rateBytes;
    volume.enclosingIndex = volumes[index].enclosingIndex;
    volume.threshold = 0;
    for (auto& bin : volume.bins) bin.store(0, std::memory_order_relaxed);
  }
}

bool CounterTable::acceptTruncationPoint(const CpuTruncationPoint& previous,
                                         CpuTruncationPoint& point, uint32_t volume) {
  const float decrease = previous.distortion - point.distortion;
  const uint32_t addedBytes = saturatingSub(point.length, previous.length);
  // Differences that are not positive bypass the logarithms and get the top index. Thresholds stay
  // below it, so such a point is accepted.
  point.slopeIndex =
      decrease > 0 && addedBytes > 0 ? slopeIndex(decrease, addedBytes) : kMaxSlopeIndex;
  if (point.slopeIndex < threshold(volume)) return false;
  volumes_[volume].bins[point.slopeIndex].fetch_add(addedBytes, std::memory_order_relaxed);
  return true;
}

void CounterTable::updateThresholds() {
  // The exchange lets one thread in and turns the others away without waiting. The release below
  // hands its writes to the next one that enters.
  if (busy_.exchange(true, std::memory_order_acquire)) return;
  computeRateThresholds();
  busy_.store(false, std::memory_order_release);
}

// Spends the limits from the steepest bin down. A volume costs the one around it no more than its
// own limit, or a grainy component would crowd out the others with bytes that it cannot keep.
void CounterTable::computeRateThresholds() {
  const auto volumes = std::span(volumes_).first(volumeCount_);
  std::array<uint64_t, kMaxRateVolumes> room;
  std::array<uint64_t, kMaxRateVolumes> fromInside{};
  uint32_t lowest = kMaxSlopeIndex;
  for (uint32_t volume = 0; volume < volumes.size(); ++volume) {
    room[volume] = volumes[volume].rateBytes;
    lowest = std::min(lowest, threshold(volume));
  }

  // Bins at or below the lowest threshold are skipped, since they could not raise any threshold.
  for (uint32_t index = kMaxSlopeIndex; index > lowest; --index) {
    for (uint32_t volume = 0; volume < volumes.size(); ++volume) {
      Volume& counters = volumes[volume];
      // Inner volumes come first, so their share of this bin has arrived by now. The exchange
      // empties it for the next bin.
      const uint64_t bytes = counters.bins[index].load(std::memory_order_relaxed) +
                             std::exchange(fromInside[volume], 0);
      // With room for 100 bytes, bins of 60 and then 70 keep 60 and 40, and the second raises the
      // threshold. Later bins ask for lower values, which `raiseThreshold` ignores.
      if (bytes > room[volume]) counters.raiseThreshold(index - 1);
      const uint64_t kept = std::min(bytes, room[volume]);
      room[volume] -= kept;
      if (counters.isEnclosed()) fromInside[counters.enclosingIndex] += kept;
    }
  }

  // Runs from the outside in, so that an outer threshold reaches even the innermost volume in one
  // sweep.
  for (size_t volume = volumes.size(); volume-- > 0;) {
    Volume& counters = volumes[volume];
    if (counters.isEnclosed()) counters.raiseThreshold(threshold(counters.enclosingIndex));
  }
}

void CounterTable::Volume::raiseThreshold(uint32_t index) {
  // The separate load and store are enough because only one thread at a time raises thresholds.
  if (index > threshold.load(std::memory_order_relaxed)) {
    threshold.store(index, std::memory_order_relaxed);
  }
}

}  // namespace velzo::j2k::enc::cpu
