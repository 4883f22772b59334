// Quantization and the distortion measure, one sample at a time. The vector coders and the devices
// repeat these operations exactly; sums are in fixed point so that their order does not matter.
#pragma once

#include <cmath>

#include "cpu/tier1/codeblock.h"

namespace velzo::j2k::enc::cpu {

inline constexpr float kMaxSteps = 0x1p31f;

// An irreversible coefficient's absolute value in steps. The whole part is its magnitude.
inline float inSteps(float coefficient, float inverseStep) {
  const float steps = std::fabs(coefficient) * inverseStep;
  return steps < kMaxSteps ? steps : kMaxSteps;
}

// Measures the error that remains when a block's lowest `level` bit-planes are left out and a
// decoder reconstructs at the middle of each interval but the one around zero.
struct DistortionLevel {
  // A squared interval in fixed point. The terms of 4096 samples fit 32 bits.
  static constexpr float kUnit = 0x1p19f;

  explicit DistortionLevel(uint32_t level)
      : lowBits(static_cast<uint32_t>((uint64_t{1} << level) - 1)),
        middle(static_cast<uint32_t>(uint64_t{1} << level >> 1)),
        intervalSteps(static_cast<float>(uint64_t{1} << level)),
        inverseSteps(1.0f / intervalSteps) {}

  // In intervals, of a reversible magnitude.
  float error(uint32_t magnitude) const {
    const uint32_t low = magnitude & lowBits;
    const auto steps = static_cast<int32_t>(low == magnitude ? low : low - middle);
    return static_cast<float>(steps) * inverseSteps;
  }

  // In intervals, of an irreversible coefficient.
  float error(float steps) const {
    const float intervals = steps * inverseSteps;
    const float fraction = intervals - static_cast<float>(static_cast<uint32_t>(intervals));
    return intervals < 1.0f ? intervals : fraction - 0.5f;
  }

  static uint32_t term(float error) { return static_cast<uint32_t>(error * error * kUnit); }

  float distortion(uint32_t sumOfTerms, const BandQuantization& band) const {
    const float interval = intervalSteps * band.stepSize;
    return static_cast<float>(sumOfTerms) * (interval * interval * (1.0f / kUnit)) *
           band.distortionWeight;
  }

  uint32_t lowBits;
  uint32_t middle;
  float intervalSteps;
  float inverseSteps;  // Exact: a power of two.
};

}  // namespace velzo::j2k::enc::cpu
