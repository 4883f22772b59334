// What a code-block adds to a packet, by the rule of codestream/layer_contribution.h.
//
// Where a layer before the last ends depends on a byte of the codeword and on what the later layers
// take, so these are bounds.
#pragma once

#include "device/kernels/coding_formats.h"
#include "device/kernels/rate_control/batch.h"

BEGIN_DEVICE_NAMESPACE

// A code-block in the layer that is open.
typedef struct Contributor {
  GLOBAL const Codeblock* block;
  GLOBAL const TruncationPoint* points;
  bool inLastLayer;
} Contributor;

DEVICE_FUNCTION Contributor contributorOf(const RateControlBatch* batch,
                                          GLOBAL const Codeblock* block,
                                          GLOBAL const RateControlState* volume) {
  const Contributor contributor = {block, batch->points + block->firstTruncation,
                                   isLastLayer(volume)};
  return contributor;
}

DEVICE_FUNCTION uint32_t bitWidth(uint32_t value) { return 32 - leadingZeros(value); }

// Where a layer that the codeword goes on from ends, unless it gives up a final 0xFF.
DEVICE_FUNCTION uint32_t continuedEnd(Contributor contributor, uint32_t point) {
  GLOBAL const TruncationPoint* record = &contributor.points[point];
  return point != 0 ? record->length - record->terminationBytes + kOverlapBytes : 0;
}

DEVICE_FUNCTION uint32_t leastContinuedEnd(Contributor contributor, uint32_t point) {
  return point != 0 ? continuedEnd(contributor, point) - 1 : 0;
}

// Of this and the earlier layers together.
DEVICE_FUNCTION uint32_t mostBodyBytes(Contributor contributor, uint32_t point) {
  if (contributor.inLastLayer) return contributor.points[point].length;
  return min(continuedEnd(contributor, point),
             contributor.points[contributor.block->truncationCount - 1].length);
}

DEVICE_FUNCTION uint32_t newPasses(Contributor contributor, uint32_t point) {
  return contributor.points[point].passCount -
         contributor.points[contributor.block->points.settled].passCount;
}

// Lblock after a contribution (T.800 B.10.7.1).
DEVICE_FUNCTION uint32_t grownLblock(uint32_t lblock, uint32_t passes, uint32_t begin,
                                     uint32_t end) {
  const uint32_t lengthBits = bitWidth((uint32_t)excessOver(end, begin));
  return max(lblock, (uint32_t)excessOver(lengthBits, bitWidth(passes) - 1));
}

DEVICE_FUNCTION uint32_t mostLblockAfter(Contributor contributor, uint32_t lblock, uint32_t point) {
  return grownLblock(lblock, newPasses(contributor, point),
                     leastContinuedEnd(contributor, contributor.block->points.settled),
                     mostBodyBytes(contributor, point));
}

DEVICE_FUNCTION uint32_t leastLblockAfter(Contributor contributor, uint32_t point) {
  return grownLblock(contributor.block->leastLblock, newPasses(contributor, point),
                     continuedEnd(contributor, contributor.block->points.settled),
                     leastContinuedEnd(contributor, point));
}

// A layer whose overlap reaches the end of the codeword takes the remaining passes too.
DEVICE_FUNCTION uint32_t furthestPoint(Contributor contributor, uint32_t point) {
  const uint32_t end = mostBodyBytes(contributor, point);
  while (point + 1 < contributor.block->truncationCount &&
         contributor.points[point + 1].length <= end) {
    ++point;
  }
  return point;
}

// For the number of passes and the length (T.800 B.10.6, B.10.7).
DEVICE_FUNCTION uint32_t mostHeaderBits(Contributor contributor, uint32_t point,
                                        CONSTANT const uint8_t* passCounts) {
  GLOBAL const Codeblock* block = contributor.block;
  if (point == block->points.settled) return 0;
  const uint32_t passes = passCounts[newPasses(contributor, furthestPoint(contributor, point))];
  const uint32_t growth =
      mostLblockAfter(contributor, block->leastLblock, point) - block->leastLblock;
  const uint32_t lengthBits = mostLblockAfter(contributor, block->mostLblock, point) +
                              (passes & ((1 << kCodewordLengthShift) - 1));
  return (passes >> kCodewordLengthShift) + growth + 1 + lengthBits;
}

END_DEVICE_NAMESPACE
