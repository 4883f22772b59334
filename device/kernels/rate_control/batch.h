// What the rate-control kernels share: above all, the order in which truncation points are taken.
//
// A volume takes the points below a threshold. Histograms of the slopes narrow that down to a few
// bins (slope_bins.h); the points in those are the candidates (codeblocks.h). Each is priced with
// what it adds to its packet, header included (packets.h), so that once they are sorted a prefix
// sum shows where the budget ends (volumes.h). Volumes that share a precinct are on different
// levels, and each can only take away from what those before it have left in its layer.
#pragma once

#include "device/kernels/group_scan.h"
#include "device/kernels/rate_control/arguments.h"

BEGIN_DEVICE_NAMESPACE

enum { kSlopeBinShift = 18 };

CONSTANT_VALUE uint32_t kNoVolume = 0xFFFFFFFF;
CONSTANT_VALUE uint64_t kHighestKey = ~(uint64_t)0;

// Of any point but the empty one. Neighbouring work-items have neighbouring blocks.
DEVICE_FUNCTION uint32_t passIndex(const RateControlBatch* batch, uint32_t block, uint32_t point) {
  return (point - 1) * batch->blockCount + block;
}

// Likewise, but block after block in the order of their ranks.
DEVICE_FUNCTION uint32_t rankedIndex(const RateControlBatch* batch, uint32_t block,
                                     uint32_t point) {
  return batch->blocks[block].rank * batch->maxBitPlanes + point - 1;
}

// Points are taken in the order of their keys: by slope, then, as on the host, by the rank of their
// block (codestream/rate_bins.h), so that a budget ends among identical blocks where tier 2 ends
// it. Slopes rise strictly within a block (kernels/truncation_hull.h), so the point's own part of
// the index only keeps the keys apart.
DEVICE_FUNCTION uint64_t keyOf(const RateControlBatch* batch, uint32_t block, uint32_t point) {
  const uint32_t slope = floatBits(batch->slopes[passIndex(batch, block, point)]);
  return (uint64_t)slope << 32 | rankedIndex(batch, block, point);
}

// The last point from `first` to `last` with a key below the threshold, else `first`.
DEVICE_FUNCTION uint8_t lastPointBelow(const RateControlBatch* batch, uint32_t block,
                                       uint32_t first, uint32_t last, uint64_t threshold) {
  while (first < last && keyOf(batch, block, first + 1) < threshold) ++first;
  return (uint8_t)first;
}

DEVICE_FUNCTION GLOBAL Price* priceOf(const RateControlBatch* batch, uint64_t key) {
  return &batch->prices[(uint32_t)key];
}

DEVICE_FUNCTION uint32_t binOf(uint64_t key) {
  return min((uint32_t)(key >> (32 + kSlopeBinShift)), (uint32_t)kRateBinCount - 1);
}

DEVICE_FUNCTION uint64_t lowestKeyOf(uint32_t bin) {
  return (uint64_t)bin << (32 + kSlopeBinShift);
}

// Of the current level's volumes, the one with this component and resolution, or kNoVolume.
DEVICE_FUNCTION uint32_t volumeWith(const RateControlBatch* batch, uint32_t rateBins) {
  for (uint32_t index = batch->firstVolume; index < batch->endVolume; ++index) {
    GLOBAL const RateControlState* volume = &batch->volumes[index];
    const uint32_t place = rateBins - volume->firstRateBins;
    const uint32_t component = place / volume->resolutionCount;
    if (component < volume->componentCount && (volume->componentMask >> component & 1) &&
        (volume->resolutionMask >> place % volume->resolutionCount & 1)) {
      return index;
    }
  }
  return kNoVolume;
}

DEVICE_FUNCTION bool isLastLayer(GLOBAL const RateControlState* volume) {
  return volume->layer == volume->lastLayer;
}

// Whether the volume's choice is the one that the next layer starts from.
DEVICE_FUNCTION bool closesLayer(GLOBAL const RateControlState* volume) {
  return volume->outermost && !isLastLayer(volume);
}

DEVICE_FUNCTION uint64_t excessOver(uint64_t value, uint64_t limit) {
  return value > limit ? value - limit : 0;
}

END_DEVICE_NAMESPACE
