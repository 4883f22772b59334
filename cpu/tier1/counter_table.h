// Fast mode's feedback from rate control to the block coder: a histogram of the bytes coded so far,
// by slope, tells which passes can no longer fit an image's limits.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <span>

#include "config/settings_data.h"
#include "cpu/tier1/codeblock.h"

namespace velzo::j2k::enc::cpu {

inline constexpr uint32_t kMaxSlopeIndex = 1023;

// Steeper points, which remove more distortion for each byte, get larger indices.
uint32_t slopeIndex(float distortionDecrease, uint32_t addedBytes);

// For a block with a volumeMask.
constexpr uint32_t volumeOf(const CpuCodeblock& block) {
  return std::countr_zero(block.volumeMask);
}

// Shared without a lock by all threads that code one image. Thresholds only rise; a stale one
// merely lets a few more passes through.
class CounterTable {
 public:
  // Starts an image of one layer, whose volumes each come before the one around them. No other
  // thread may be using the table.
  void reset(std::span<const RateControlVolume> volumes);

  // Gives `point` its slope index, and counts its bytes unless it is below the threshold.
  bool acceptTruncationPoint(const CpuTruncationPoint& previous, CpuTruncationPoint& point,
                             uint32_t volume);
  // Does nothing if another thread is at it.
  void updateThresholds();
  // Only while no other thread is at it: for the final thresholds, once every block is coded.
  void computeRateThresholds();

  // The lowest slope index that the volume and those around it still accept.
  uint32_t threshold(uint32_t volume) const {
    return volumes_[volume].threshold.load(std::memory_order_relaxed);
  }

 private:
  struct Volume {
    bool isEnclosed() const { return enclosingIndex != kNoEnclosingVolume; }
    void raiseThreshold(uint32_t index);

    uint64_t rateBytes = 0;
    uint32_t enclosingIndex = kNoEnclosingVolume;
    std::atomic<uint32_t> threshold;
    // Of the blocks in no volume further in. Away from the threshold, which every pass reads.
    alignas(kCacheLineAlignment) std::array<std::atomic<uint32_t>, kMaxSlopeIndex + 1> bins;
  };

  std::array<Volume, kMaxRateVolumes> volumes_;
  size_t volumeCount_ = 0;
  alignas(kCacheLineAlignment) std::atomic<bool> busy_ = false;
};

}  // namespace velzo::j2k::enc::cpu
