// Quantization and the distortion measure, one sample at a time. The vector coders and the devices
// repeat these operations exactly; sums are in fixed point so that their order does not matter.
#pragma once

#include <cmath>

#include "cpu/tier1/codeblock.h"

namespace velzo::j2k::enc::cpu {

// `scaled` is a coefficient's absolute value times the inverse of the step.
inline uint32_t quantize(float scaled) {
  return scaled < 0x1p31f ? static_cast<uint32_t>(scaled) : 1u << 31;
}

// Measures the error that remains when a block's lowest `level` bit-planes are left out and a
// decoder reconstructs at the middle of each interval but the one around zero.
struct DistortionLevel {
  // A squared interval in fixed point. The terms of 4096 samples fit 32 bits.
  static constexpr float kUnit = 0x1p19f;

  DistortionLevel(const CpuBand& band, uint32_t level)
      : lowBits(static_cast<uint32_t>((uint64_t{1} << level) - 1)),
        middle(static_cast<uint32_t>(uint64_t{1} << level >> 1)),
        interval(static_cast<float>(uint64_t{1} << level) *
                 (band.reversible ? 1.0f : band.quantization.stepSize)),
        inverseInterval(1.0f / interval),
        scale(kUnit / (interval * interval)),
        weight(band.quantization.distortionWeight) {}

  // Of a reversible magnitude.
  float error(uint32_t magnitude) const {
    const uint32_t low = magnitude & lowBits;
    return static_cast<float>(static_cast<int32_t>(low == magnitude ? low : low - middle));
  }

  // Of the absolute value of an irreversible coefficient.
  float error(float value) const {
    const float scaled = value * inverseInterval;
    const float index = scaled < 0x1p23f ? static_cast<float>(static_cast<int>(scaled)) : scaled;
    return index == 0 ? value : value - (index * interval + interval * 0.5f);
  }

  // Only the rounding of a value of more than 24 bits can reach the cap.
  uint32_t term(float error) const {
    const float scaled = error * error * scale;
    return static_cast<uint32_t>(scaled < kUnit ? scaled : kUnit);
  }

  float distortion(uint32_t sumOfTerms) const {
    return static_cast<float>(sumOfTerms) * (interval * interval / kUnit) * weight;
  }

  uint32_t lowBits;
  uint32_t middle;
  float interval;
  float inverseInterval;
  float scale;
  float weight;
};

}  // namespace velzo::j2k::enc::cpu
