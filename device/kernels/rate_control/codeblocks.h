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

  block->lblock = kFirstLblock;
  if (precinct->skipsFirstLayer) {
    block->points.allowed = 0;
    atomicMax(&batch->rateBins[precinct->rateBins].closedBins, (uint32_t)kRateBinCount);
  } else {
    block->points.allowed = (uint8_t)(block->truncationCount - 1);
  }
}

// Makes the end of the layer before this one the start of what the block has to offer.
DEVICE_FUNCTION void settleEarlierLayer(const RateControlBatch* batch, GLOBAL Codeblock* block,
                                        uint32_t layer, CONSTANT const uint8_t* passCounts) {
  const uint8_t end = batch->layerTable[block->layerTableOffset + layer - 1];
  const Contribution contribution = continuedContribution(batch, block, end);
  block->lblock += (uint16_t)incrementTo(batch, block, contribution, passCounts).lblockGrowth;
  block->settledBytes = contribution.bytes;
  block->points.settled = end;
  block->points.allowed = (uint8_t)(block->truncationCount - 1);
}

// Lists the block's candidates with its volume.
DEVICE_FUNCTION void offerCandidates(const RateControlBatch* batch,
                                     CONSTANT const uint8_t* passCounts) {
  const uint32_t volumeIndex = volumeOfOwnBlock(batch);
  if (volumeIndex == kNoVolume) return;
  GLOBAL RateControlState* volume = &batch->volumes[volumeIndex];
  GLOBAL Codeblock* block = &batch->blocks[globalIndex()];

  // Only the first layer can have more than one volume.
  if (volume->layer != 0) settleEarlierLayer(batch, block, volume->layer, passCounts);

  PointRanges range = block->points;
  range.base = lastPointBelow(batch, globalIndex(), range.settled, range.allowed,
                              lowestKeyOf(volume->firstBin));
  range.top = lastPointBelow(batch, globalIndex(), range.base, range.allowed,
                             lowestKeyOf(volume->lastBin + 1));
  block->points = range;
  if (range.top == range.base) return;

  GLOBAL uint64_t* keys = batch->scratch + volume->sortOffset +
                          atomicAdd(&volume->candidateCount, (uint32_t)(range.top - range.base));
  for (uint32_t point = range.base + 1u; point <= range.top; ++point) {
    *keys++ = keyOf(batch, globalIndex(), point);
  }
}

// Ends the block's layer at its volume's threshold, until a later level takes more away.
DEVICE_FUNCTION void applyThreshold(const RateControlBatch* batch) {
  const uint32_t volumeIndex = volumeOfOwnBlock(batch);
  if (volumeIndex == kNoVolume) return;
  GLOBAL const RateControlState* volume = &batch->volumes[volumeIndex];
  GLOBAL Codeblock* block = &batch->blocks[globalIndex()];

  const uint8_t settled = block->points.settled;
  const uint8_t chosen =
      lastPointBelow(batch, globalIndex(), settled, block->points.top, volume->thresholdKey);
  const PointRanges range = {settled, chosen, chosen, chosen};
  block->points = range;

  const uint8_t end = (uint8_t)contributionUpTo(batch, block, chosen, isLastLayer(volume)).point;
  for (uint32_t layer = volume->layer; layer <= batch->maxLayerIndex; ++layer) {
    batch->layerTable[block->layerTableOffset + layer] = end;
  }

  // What no layer carries need not be downloaded.
  if (isLastLayer(volume)) block->truncationCount = (uint8_t)(end + 1);
}

END_DEVICE_NAMESPACE
