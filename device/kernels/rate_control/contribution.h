// What the layers carry of a code-block, by the rule of codestream/layer_contribution.h.
//
// Like the host, the device counts a layer before the last as if the codeword went on. If it turns
// out to end there, tier 2 saves a few bytes in that layer, and the last layer has them to spend.
#pragma once

#include "device/kernels/mq_coder.h"
#include "device/kernels/rate_control/batch.h"

BEGIN_DEVICE_NAMESPACE

// Of a layer and the earlier ones together.
typedef struct Contribution {
  uint32_t point;
  uint32_t bytes;
} Contribution;

DEVICE_FUNCTION uint32_t codedLength(GLOBAL const TruncationPoint* point) {
  return point->length - point->terminationBytes;
}

// Of the codeword as terminated at its end. Any byte but the last.
DEVICE_FUNCTION uint32_t byteOf(GLOBAL const uint8_t* codeword, GLOBAL const TruncationPoint* end,
                                uint32_t index) {
  const uint32_t tail = codedLength(end) - 1;
  return index < tail ? codeword[index] : tailByte(end, index - tail);
}

// Of a layer before the last that is to end at this point.
DEVICE_FUNCTION Contribution continuedContribution(const RateControlBatch* batch,
                                                   GLOBAL const Codeblock* block, uint32_t point) {
  Contribution contribution = {point, 0};
  if (point == 0) return contribution;

  GLOBAL const TruncationPoint* points = batch->points + block->firstTruncation;
  const uint32_t last = block->truncationCount - 1u;
  contribution.bytes = codedLength(&points[point]) + kOverlapBytes;
  if (contribution.bytes >= points[last].length) {
    contribution.point = last;
    contribution.bytes = points[last].length;
  } else if (byteOf(batch->codewords + block->codedOffset, &points[last], contribution.bytes - 1) ==
             0xFF) {
    --contribution.bytes;
  }
  return contribution;
}

DEVICE_FUNCTION Contribution contributionUpTo(const RateControlBatch* batch,
                                              GLOBAL const Codeblock* block, uint32_t point,
                                              bool inLastLayer) {
  if (!inLastLayer) return continuedContribution(batch, block, point);
  const Contribution whole = {point, batch->points[block->firstTruncation + point].length};
  return whole;
}

// What a packet header says of a contribution beyond the closed layers (T.800 B.10.6, B.10.7.1).
typedef struct Increment {
  uint32_t passes;
  uint32_t passesBits;  // The length of their codeword.
  uint32_t bytes;
  uint32_t bytesBits;
  uint32_t lblockGrowth;
} Increment;

DEVICE_FUNCTION Increment incrementTo(const RateControlBatch* batch, GLOBAL const Codeblock* block,
                                      Contribution contribution,
                                      CONSTANT const uint8_t* passCounts) {
  GLOBAL const TruncationPoint* points = batch->points + block->firstTruncation;
  const uint32_t passes =
      points[contribution.point].passCount - points[block->points.settled].passCount;
  const uint32_t entry = passCounts[passes];
  const uint32_t bytes = (uint32_t)excessOver(contribution.bytes, block->settledBytes);
  const uint32_t fieldBits = block->lblock + (entry & ((1 << kCodewordLengthShift) - 1));
  const uint32_t growth = (uint32_t)excessOver(32 - leadingZeros(bytes), fieldBits);
  const Increment increment = {passes, entry >> kCodewordLengthShift, bytes, fieldBits + growth,
                               growth};
  return increment;
}

END_DEVICE_NAMESPACE
