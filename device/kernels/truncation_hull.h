// Keeps the lower convex hull of a code-block's truncation points, exactly as
// cpu/tier1/truncation_hull.cpp does, except that the empty point stays.
#pragma once

#include "device/kernels/records.h"

BEGIN_DEVICE_NAMESPACE

enum { kMantissaBits = 23, kImplicitOne = 1 << kMantissaBits };

// A correctly rounded quotient, which not every device's division gives. The divisor is positive,
// and nothing is denormal.
DEVICE_FUNCTION float divideExactly(float dividend, float divisor) {
  if (dividend == 0) return 0;
  const uint32_t mantissa = kImplicitOne - 1;
  const uint32_t top = floatBits(dividend);
  const uint32_t bottom = floatBits(divisor);

  // Beyond a float's bits, one to round on and one that tells whether anything follows it.
  const uint32_t quotientBits = kMantissaBits + 3;
  const uint64_t numerator = (uint64_t)((top & mantissa) | kImplicitOne) << quotientBits;
  const uint64_t denominator = (bottom & mantissa) | kImplicitOne;
  const uint32_t quotient = (uint32_t)(numerator / denominator) | (numerator % denominator != 0);
  const uint32_t signAndScale =
      (top & ~mantissa) - (bottom & ~mantissa) - (quotientBits << kMantissaBits);
  return floatFromBits(floatBits((float)quotient) + signAndScale);
}

DEVICE_FUNCTION float slopeBetween(GLOBAL const TruncationPoint* from, TruncationPoint to) {
  const float leastDecrease = 0.0001f;
  return divideExactly((float)to.length - (float)from->length,
                       from->distortion - to.distortion + leastDecrease);
}

// A work-item for each code-block.
DEVICE_FUNCTION void keepConvexHull(GLOBAL TruncationPoint* allPoints, GLOBAL Codeblock* blocks,
                                    uint32_t count) {
  if (globalIndex() >= count) return;
  GLOBAL Codeblock* block = &blocks[globalIndex()];
  if (block->layerMode == kLayerModeUnlimited) return;

  GLOBAL TruncationPoint* points = allPoints + block->firstTruncation;
  uint32_t top = 0;
  for (uint32_t index = 1; index < block->truncationCount; ++index) {
    TruncationPoint point = points[index];
    if (point.distortion > points[top].distortion) continue;
    point.slope = slopeBetween(&points[top], point);
    while (top > 0 && points[top].slope >= point.slope) {
      point.slope = slopeBetween(&points[--top], point);
    }
    points[++top] = point;
  }
  block->truncationCount = (uint8_t)(top + 1);
}

END_DEVICE_NAMESPACE
