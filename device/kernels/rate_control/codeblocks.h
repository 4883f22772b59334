// The steps of rate control that have a work-item for each code-block.
#pragma once

#include "device/kernels/rate_control/contribution.h"

BEGIN_DEVICE_NAMESPACE

DEVICE_FUNCTION bool hasControlledBlock(const RateControlBatch* batch) {
  return globalIndex() < batch->blockCount &&
         batch->blocks[globalIndex()].layerMode == kLayerModeTable;
}

// Of this work-item's block on the current level, or kNoVolume.
DEVICE_FUNCTION uint32_t volumeOfOwnBlock(const RateControlBatch* batch) {
  if (!hasControlledBlock(batch)) return kNoVolume;
  return batch->precincts[batch->blocks[globalIndex()].precinct].volume;
}

// Copies the slopes to where they can be read side by side, and fills the histograms.
DEVICE_FUNCTION void addBlockToBins(const RateControlBatch* batch) {
  if (!hasControlledBlock(batch)) return;
  const uint32_t index = globalIndex();
  GLOBAL const Codeblock* block = &batch->blocks[index];
  GLOBAL const TruncationPoint* points = batch->points + block->firstTruncation;
  GLOBAL uint64_t* bins = batch->rateBins[batch->precincts[block->precinct].rateBins].bins;
  for (uint32_t point = 1; point < block->truncationCount; ++point) {
    batch->slopes[passIndex(batch, index, point)] = points[point].slope;
    atomicAccumulate64(&bins[binOf(keyOf(batch, index, point))],
                       points[point].length - points[point - 1].length);
  }
}

// Opens the first layer, and lists the block with its precinct.
DEVICE_FUNCTION void initializeBlock(const RateControlBatch* batch) {
  if (!hasControlledBlock(batch)) return;
  GLOBAL Codeblock* block = &batch->blocks[globalIndex()];
  GLOBAL Precinct* precinct = &batch->precincts[block->precinct];
  batch->precinctBlocks[precinct->scratchOffset + atomicAdd(&precinct->blockCount, 1u)] =
      globalIndex();

  block->leastLblock = kFirstLblock;
  block->mostLblock = kFirstLblock;
  if (precinct->skipsFirstLayer) {
    block->points.allowed = 0;
    atomicMax(&batch->rateBins[precinct->rateBins].closedBins, (uint32_t)kRateBinCount);
  } else {
    block->points.allowed = (uint8_t)(block->truncationCount - 1);
  }
}

// Lists the block's candidates with its volume, and prices them but for the tag trees.
DEVICE_FUNCTION void offerCandidates(const RateControlBatch* batch,
                                     CONSTANT const uint8_t* passCounts) {
  const uint32_t volumeIndex = volumeOfOwnBlock(batch);
  if (volumeIndex == kNoVolume) return;
  GLOBAL RateControlState* volume = &batch->volumes[volumeIndex];
  GLOBAL Codeblock* block = &batch->blocks[globalIndex()];

  PointRanges range = block->points;
  range.settled =
      volume->layer != 0 ? batch->layerTable[block->layerTableOffset + volume->layer - 1] : 0;
  range.base = lastPointBelow(batch, globalIndex(), range.settled, range.allowed,
                              lowestKeyOf(volume->firstBin));
  range.top = lastPointBelow(batch, globalIndex(), range.base, range.allowed,
                             lowestKeyOf(volume->lastBin + 1));
  block->points = range;

  const Contributor contributor = contributorOf(batch, block, volume);
  uint32_t bits = mostHeaderBits(contributor, range.base, passCounts);
  block->baseHeaderBits = bits;
  if (range.top == range.base) return;

  GLOBAL uint64_t* keys = batch->scratch + volume->sortOffset +
                          atomicAdd(&volume->candidateCount, (uint32_t)(range.top - range.base));
  for (uint32_t point = range.base + 1u; point <= range.top; ++point) {
    // More passes can save a bit; a price is never negative.
    const uint32_t moreBits = max(bits, mostHeaderBits(contributor, point, passCounts));
    const uint32_t bytes =
        mostBodyBytes(contributor, point) - mostBodyBytes(contributor, point - 1);
    const Price price = {(uint16_t)(moreBits - bits), (uint16_t)bytes};
    *keys = keyOf(batch, globalIndex(), point);
    *priceOf(batch, *keys++) = price;
    bits = moreBits;
  }
}

// Ends the block's layer at its volume's threshold, until a later level takes more away.
DEVICE_FUNCTION void applyThreshold(const RateControlBatch* batch,
                                    CONSTANT const uint8_t* passCounts) {
  const uint32_t volumeIndex = volumeOfOwnBlock(batch);
  if (volumeIndex == kNoVolume) return;
  GLOBAL const RateControlState* volume = &batch->volumes[volumeIndex];
  GLOBAL Codeblock* block = &batch->blocks[globalIndex()];

  const uint8_t settled = block->points.settled;
  const uint8_t end =
      lastPointBelow(batch, globalIndex(), settled, block->points.top, volume->thresholdKey);
  const uint8_t allowed = closesLayer(volume) ? (uint8_t)(block->truncationCount - 1) : end;
  const PointRanges range = {settled, end, end, allowed};
  block->points = range;
  for (uint32_t layer = volume->layer; layer <= batch->maxLayerIndex; ++layer) {
    batch->layerTable[block->layerTableOffset + layer] = end;
  }

  // What no layer carries need not be downloaded.
  if (isLastLayer(volume)) block->truncationCount = (uint8_t)(end + 1);
  if (!closesLayer(volume)) return;

  const Contributor contributor = contributorOf(batch, block, volume);
  block->baseHeaderBits = mostHeaderBits(contributor, end, passCounts);
  if (end == settled) return;
  block->leastLblock = (uint8_t)leastLblockAfter(contributor, end);
  block->mostLblock = (uint8_t)mostLblockAfter(contributor, block->mostLblock, end);
}

END_DEVICE_NAMESPACE
