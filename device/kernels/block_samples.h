// A code-block's coefficients, and their quantization (T.800 E.2).
#pragma once

#include "device/kernels/records.h"

BEGIN_DEVICE_NAMESPACE

typedef struct BlockSamples {
  GLOBAL const uint32_t* first;  // The bits of integers if reversible, else of floats.
  uint32_t pitch;
  uint32_t width;
  uint32_t height;
  float inverseStepSize;
  bool reversible;
} BlockSamples;

DEVICE_FUNCTION BlockSamples samplesOf(GLOBAL const uint8_t* coefficients,
                                       GLOBAL const Codeblock* block, GLOBAL const DeviceBand* band,
                                       bool reversible) {
  const BlockSamples samples = {(GLOBAL const uint32_t*)(coefficients + block->coefficientOffset),
                                band->pitch,
                                block->x1 - block->x0,
                                block->y1 - block->y0,
                                band->inverseStepSize,
                                reversible};
  return samples;
}

DEVICE_FUNCTION uint32_t sampleAt(const BlockSamples* samples, uint32_t x, uint32_t y) {
  return samples->first[(uint64_t)y * samples->pitch + x];
}

DEVICE_FUNCTION uint32_t signOf(uint32_t sample) { return sample >> 31; }

// An irreversible coefficient's absolute value in steps, kept within the range of a magnitude.
DEVICE_FUNCTION float inSteps(const BlockSamples* samples, uint32_t sample) {
  const float steps = fabs(floatFromBits(sample)) * samples->inverseStepSize;
  return steps < 0x1p31f ? steps : 0x1p31f;
}

DEVICE_FUNCTION uint32_t magnitudeOf(const BlockSamples* samples, uint32_t sample) {
  if (samples->reversible) return signOf(sample) ? 0 - sample : sample;
  return (uint32_t)inSteps(samples, sample);
}

END_DEVICE_NAMESPACE
