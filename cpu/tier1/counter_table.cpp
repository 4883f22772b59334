#include "cpu/tier1/counter_table.h"

#include <algorithm>
#include <cmath>

namespace velzo::j2k::enc::cpu {

uint32_t slopeIndex(float distortionDecrease, uint32_t addedBytes) {
  constexpr float kScale = 3.321928f;
  constexpr float kUnitSlopeIndex = 500;
  const float steepness =
      std::log(distortionDecrease) * kScale - std::log(static_cast<float>(addedBytes)) * kScale;
  const float index = kUnitSlopeIndex - std::trunc(-32 * steepness);
  return static_cast<uint32_t>(std::clamp<float>(index, 0, kMaxSlopeIndex));
}

void CounterTable::reset(std::span<const RateControlVolume> volumes) {
  volumeCount_ = volumes.size();
  for (size_t index = 0; index < volumeCount_; ++index) {
    Volume& volume = volumes_[index];
    volume.rateBytes = volumes[index].rateBytes;
    volume.threshold = 0;
    volume.busy = false;
    for (auto& bin : volume.bins) bin.store(0, std::memory_order_relaxed);
  }
}

bool CounterTable::acceptTruncationPoint(const CpuTruncationPoint& previous,
                                         CpuTruncationPoint& point, uint32_t volume) {
  const float decrease = previous.distortion - point.distortion;
  const uint32_t addedBytes = saturatingSub(point.length, previous.length);
  point.slopeIndex =
      decrease > 0 && addedBytes > 0 ? slopeIndex(decrease, addedBytes) : kMaxSlopeIndex;
  if (point.slopeIndex < threshold(volume)) return false;
  volumes_[volume].bins[point.slopeIndex].fetch_add(addedBytes, std::memory_order_relaxed);
  return true;
}

void CounterTable::updateThresholds(uint32_t volume) {
  Volume& counters = volumes_[volume];
  if (counters.busy.exchange(true, std::memory_order_acquire)) return;
  counters.raiseThreshold();
  counters.busy.store(false, std::memory_order_release);
}

void CounterTable::computeRateThresholds() {
  for (Volume& volume : std::span(volumes_).first(volumeCount_)) volume.raiseThreshold();
}

void CounterTable::Volume::raiseThreshold() {
  const uint32_t current = threshold.load(std::memory_order_relaxed);
  uint64_t bytes = 0;
  for (uint32_t index = kMaxSlopeIndex; index > current; --index) {
    bytes += bins[index].load(std::memory_order_relaxed);
    if (bytes > rateBytes) {
      threshold.store(index - 1, std::memory_order_relaxed);
      return;
    }
  }
}

}  // namespace velzo::j2k::enc::cpu
