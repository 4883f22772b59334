// Finds a code-block's bit-planes, lays out its truncation points, and measures the distortion that
// remains at each. The arithmetic is that of cpu/tier1/distortion.h, operation for operation; the
// sums are in fixed point, so their order does not matter.
#pragma once

#include "device/kernels/block_samples.h"

BEGIN_DEVICE_NAMESPACE

enum {
  kDistortionUnitLog2 = 19,
  kLevelsPerSweep = 3,
  kDistortionLevels = 33  // From no plane left out to all 32, in whole sweeps.
};

// What a row of the work-group gathers about its code-block.
typedef struct BlockSums {
  uint32_t magnitudeBits;
  uint32_t terms[kDistortionLevels];
} BlockSums;

DEVICE_FUNCTION float powerOfTwo(int32_t exponent) {
  return floatFromBits((uint32_t)(127 + exponent) << 23);
}

// In intervals, when the lowest `level` bit-planes are left out.
DEVICE_FUNCTION float errorAtLevel(const BlockSamples* samples, uint32_t sample, uint32_t level) {
  const float inverseSteps = powerOfTwo(-(int32_t)level);
  if (samples->reversible) {
    const uint64_t steps = (uint64_t)1 << level;
    const uint32_t magnitude = magnitudeOf(samples, sample);
    const uint32_t low = magnitude & (uint32_t)(steps - 1);
    return (float)(int32_t)(low == magnitude ? low : low - (uint32_t)(steps >> 1)) * inverseSteps;
  }
  const float intervals = inSteps(samples, sample) * inverseSteps;
  const float fraction = intervals - (float)(uint32_t)intervals;
  return intervals < 1.0f ? intervals : fraction - 0.5f;
}

DEVICE_FUNCTION uint32_t sampleInRasterOrder(const BlockSamples* samples, uint32_t index) {
  return sampleAt(samples, index % samples->width, index / samples->width);
}

DEVICE_FUNCTION void gatherMagnitudeBits(const BlockSamples* samples, LOCAL BlockSums* sums) {
  uint32_t bits = 0;
  for (uint32_t i = localIdX(); i < samples->width * samples->height; i += localSizeX()) {
    bits |= magnitudeOf(samples, sampleInRasterOrder(samples, i));
  }
  atomicOr(&sums->magnitudeBits, bits);
}

DEVICE_FUNCTION void gatherTerms(const BlockSamples* samples, uint32_t firstLevel,
                                 LOCAL BlockSums* sums) {
  uint32_t terms[kLevelsPerSweep] = {0};
  for (uint32_t i = localIdX(); i < samples->width * samples->height; i += localSizeX()) {
    const uint32_t sample = sampleInRasterOrder(samples, i);
    UNROLL
    for (uint32_t k = 0; k < kLevelsPerSweep; ++k) {
      const float error = errorAtLevel(samples, sample, firstLevel + k);
      terms[k] += (uint32_t)(error * error * powerOfTwo(kDistortionUnitLog2));
    }
  }
  UNROLL
  for (uint32_t k = 0; k < kLevelsPerSweep; ++k) atomicAdd(&sums->terms[firstLevel + k], terms[k]);
}

DEVICE_FUNCTION float distortionAtLevel(GLOBAL const DeviceBand* band, LOCAL const BlockSums* sums,
                                        uint32_t level) {
  const float interval = powerOfTwo((int32_t)level) * band->stepSize;
  return (float)sums->terms[level] * (interval * interval * powerOfTwo(-kDistortionUnitLog2)) *
         band->distortionWeight;
}

// A row of the work-group for each code-block. `rowSums` has an element for each row.
DEVICE_FUNCTION void estimateDistortion(GLOBAL const uint8_t* coefficients,
                                        GLOBAL TruncationPoint* points,
                                        GLOBAL const DeviceBand* bands, GLOBAL Codeblock* blocks,
                                        uint32_t count, bool reversible, LOCAL BlockSums* rowSums) {
  // Rows without a block only keep the others company at the barriers.
  const uint32_t index = groupIndex() * localSizeY() + localIdY();
  const bool hasBlock = index < count;
  GLOBAL Codeblock* block = &blocks[hasBlock ? index : 0];
  GLOBAL const DeviceBand* band = &bands[block->band];
  const BlockSamples samples = samplesOf(coefficients, block, band, reversible);

  LOCAL BlockSums* sums = &rowSums[localIdY()];
  if (localIdX() == 0) sums->magnitudeBits = 0;
  for (uint32_t i = localIdX(); i < kDistortionLevels; i += localSizeX()) sums->terms[i] = 0;
  groupBarrier();

  if (hasBlock) gatherMagnitudeBits(&samples, sums);
  groupBarrier();

  // A block with more planes than it has room for is not coded; the host refuses it.
  const uint32_t bitPlanes = 32 - leadingZeros(sums->magnitudeBits);
  const uint32_t codedPlanes = bitPlanes <= band->magnitudeBitPlanes ? bitPlanes : 0;
  if (hasBlock && block->layerMode != kLayerModeUnlimited) {
    for (uint32_t level = 0; level <= codedPlanes; level += kLevelsPerSweep) {
      gatherTerms(&samples, level, sums);
    }
  }
  groupBarrier();
  if (!hasBlock) return;

  for (uint32_t done = localIdX(); done <= codedPlanes; done += localSizeX()) {
    const uint8_t passCount = (uint8_t)(done != 0 ? 3 * done - 2 : 0);
    const TruncationPoint point = {0, 0, distortionAtLevel(band, sums, codedPlanes - done),
                                   0, 0, passCount};
    points[block->firstTruncation + done] = point;
  }
  if (localIdX() == 0) {
    block->bitPlanes = (uint8_t)bitPlanes;
    block->truncationCount = (uint8_t)(codedPlanes + 1);
    block->reversible = reversible;
  }
}

END_DEVICE_NAMESPACE
