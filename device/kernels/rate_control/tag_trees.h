// A packet's two tag trees (T.800 B.10.2), for every threshold at once.
//
// A node is included with the first code-block below it that is. So each node holds the lowest key
// at which one of its blocks is included.
#pragma once

#include "device/kernels/rate_control/batch.h"

BEGIN_DEVICE_NAMESPACE

enum { kTagTreeLevels = 5, kTagTreeNodes = (4 * kOrderKeysPerBand - 1) / 3 };

// Each band's nodes go by level from the leaves up, and within a level in Morton order.
typedef struct TagTrees {
  uint64_t keys[kBandSlots * kTagTreeNodes];  // kHighestKey where the tree has no node.
  uint8_t zeroBitPlanes[kBandSlots * kTagTreeNodes];
  uint32_t blocks[kPrecinctScratchWords];  // By Codeblock::orderKey.
} TagTrees;

// The precinct of a work-group. Without code-blocks if the group has nothing to do.
typedef struct Packet {
  GLOBAL const Precinct* precinct;
  GLOBAL const uint32_t* blocks;
  uint32_t blockCount;
  bool inLastLayer;
  CONSTANT const uint8_t* passCounts;
} Packet;

// Stand-ins for the slope of a block that an earlier layer includes, and of one that this cannot.
CONSTANT_VALUE uint64_t kIncludedBeforeKey = 0;
CONSTANT_VALUE uint64_t kNotIncludedKey = (uint64_t)0xFFFFFFFE << 32;

DEVICE_FUNCTION bool isIncludedBefore(uint64_t key) { return key >> 32 == kIncludedBeforeKey; }

DEVICE_FUNCTION uint64_t inclusionKey(const RateControlBatch* batch, uint32_t block) {
  const PointRanges range = batch->blocks[block].points;
  if (range.settled == 0 && range.top != 0) return keyOf(batch, block, 1);
  return range.settled != 0 ? kIncludedBeforeKey : kNotIncludedKey;
}

DEVICE_FUNCTION uint32_t nodeAt(uint32_t band, uint32_t level, uint32_t place) {
  const uint32_t whole = 4 * kOrderKeysPerBand;
  return band * kTagTreeNodes + (whole - (whole >> 2 * level)) / 3 + place;
}

// The places on a level, with those that lie outside the precinct.
DEVICE_FUNCTION uint32_t placesOn(Packet packet, uint32_t band, uint32_t level) {
  const uint32_t levels = packet.blockCount != 0 ? packet.precinct->tagTreeLevels[band] : 0;
  return level < levels ? 1u << 2 * (levels - 1 - level) : 0;
}

DEVICE_FUNCTION void joinChildren(LOCAL TagTrees* trees, uint32_t node, uint32_t firstChild) {
  uint64_t key = kHighestKey;
  uint32_t zeroBitPlanes = 0xFF;
  for (uint32_t child = firstChild; child < firstChild + 4; ++child) {
    key = min(key, trees->keys[child]);
    zeroBitPlanes = min(zeroBitPlanes, (uint32_t)trees->zeroBitPlanes[child]);
  }
  trees->keys[node] = key;
  trees->zeroBitPlanes[node] = (uint8_t)zeroBitPlanes;
}

// Every work-item of the group must call this.
DEVICE_FUNCTION void buildTagTrees(const RateControlBatch* batch, Packet packet,
                                   LOCAL TagTrees* trees) {
  for (uint32_t band = 0; band < kBandSlots; ++band) {
    for (uint32_t place = localIndex(); place < placesOn(packet, band, 0); place += groupSize()) {
      trees->keys[nodeAt(band, 0, place)] = kHighestKey;
      trees->zeroBitPlanes[nodeAt(band, 0, place)] = 0xFF;
    }
  }
  groupBarrier();

  for (uint32_t i = localIndex(); i < packet.blockCount; i += groupSize()) {
    const uint32_t index = packet.blocks[i];
    GLOBAL const Codeblock* block = &batch->blocks[index];
    const uint32_t leaf =
        nodeAt(block->orderKey / kOrderKeysPerBand, 0, block->orderKey % kOrderKeysPerBand);
    trees->keys[leaf] = inclusionKey(batch, index);
    trees->zeroBitPlanes[leaf] = (uint8_t)excessOver(block->magnitudeBitPlanes, block->bitPlanes);
    trees->blocks[block->orderKey] = index;
  }
  groupBarrier();

  for (uint32_t level = 1; level < kTagTreeLevels; ++level) {
    for (uint32_t band = 0; band < kBandSlots; ++band) {
      const uint32_t places = placesOn(packet, band, level);
      for (uint32_t place = localIndex(); place < places; place += groupSize()) {
        joinChildren(trees, nodeAt(band, level, place), nodeAt(band, level - 1, 4 * place));
      }
    }
    groupBarrier();
  }
}

END_DEVICE_NAMESPACE
