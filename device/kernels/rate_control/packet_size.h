// The exact size of a packet in the open layer, as codestream/packet_encoder.cpp would write it
// (T.800 B.10). Stuffing depends on where the header's bytes end, so each threshold takes a walk of
// its own through the precinct.
#pragma once

#include "device/kernels/rate_control/contribution.h"
#include "device/kernels/rate_control/tag_trees.h"

BEGIN_DEVICE_NAMESPACE

typedef struct PacketSize {
  uint32_t headerBytes;
  uint32_t bodyBytes;  // With those of the earlier layers.
  uint32_t idleBytes;  // Of the next layer's header, if that layer adds nothing.
} PacketSize;

typedef struct PacketCounter {
  uint32_t wholeBytes;  // Of the header.
  uint32_t freeBits;    // In the byte after them.
  bool allOnes;         // That byte, so far.
  uint32_t bodyBytes;
  uint32_t idleBits;
} PacketCounter;

DEVICE_FUNCTION void countBits(PacketCounter* counter, uint64_t bits, uint32_t count) {
  while (count != 0) {
    const uint32_t taken = min(count, counter->freeBits);
    count -= taken;
    counter->freeBits -= taken;
    if ((~bits >> count & ((1u << taken) - 1)) != 0) counter->allOnes = false;
    if (counter->freeBits == 0) {
      ++counter->wholeBytes;
      counter->freeBits = counter->allOnes ? 7 : 8;
      counter->allOnes = !counter->allOnes;
    }
  }
}

DEVICE_FUNCTION uint32_t spreadBits(uint32_t nibble) {
  const uint32_t pairs = (nibble | nibble << 2) & 0x33;
  return (pairs | pairs << 1) & 0x55;
}

// One band's trees, as far as the header has told them to a decoder.
typedef struct TreeWalk {
  LOCAL const TagTrees* trees;
  uint32_t band;
  uint32_t levels;
  uint32_t x;
  uint32_t y;
  uint32_t newNodes;  // Of those that reach into this row, with zero bit-planes yet to be told.
} TreeWalk;

DEVICE_FUNCTION uint32_t placeOn(const TreeWalk* walk, uint32_t level) {
  return (spreadBits(walk->x) | spreadBits(walk->y) << 1) >> 2 * level;
}

DEVICE_FUNCTION uint32_t ancestorOn(const TreeWalk* walk, uint32_t level) {
  return nodeAt(walk->band, level, placeOn(walk, level));
}

DEVICE_FUNCTION uint32_t ancestorBit(const TreeWalk* walk, uint32_t level) {
  return 1u << ((kMaxPrecinctBlocksPerSide + walk->x) >> level);
}

DEVICE_FUNCTION bool isOnLeaf(const TreeWalk* walk) {
  return max(walk->x, walk->y) < (1u << walk->levels) / 2 &&
         walk->trees->keys[ancestorOn(walk, 0)] != kHighestKey;
}

// A node that no earlier layer includes has a bit, which comes with its first leaf. Returns whether
// the leaf is included, by this layer or an earlier one.
DEVICE_FUNCTION bool countInclusion(PacketCounter* counter, TreeWalk* walk, uint64_t threshold) {
  for (uint32_t level = walk->levels; level-- != 0;) {
    const uint64_t key = walk->trees->keys[ancestorOn(walk, level)];
    if (isIncludedBefore(key)) continue;
    const bool included = key < threshold;
    if (((walk->x | walk->y) & ((1u << level) - 1)) == 0) {
      countBits(counter, included, 1);
      if (included) {
        walk->newNodes |= ancestorBit(walk, level);
      } else {
        ++counter->idleBits;
      }
    }
    if (!included) return false;
  }
  return true;
}

DEVICE_FUNCTION void countZeroBitPlanes(PacketCounter* counter, TreeWalk* walk) {
  uint32_t known = 0;
  for (uint32_t level = walk->levels; level-- != 0;) {
    const uint32_t value = walk->trees->zeroBitPlanes[ancestorOn(walk, level)];
    if (walk->newNodes & ancestorBit(walk, level)) countBits(counter, 1, value - known + 1);
    walk->newNodes &= ~ancestorBit(walk, level);
    known = value;
  }
}

DEVICE_FUNCTION void countIncludedBlock(const RateControlBatch* batch, Packet packet,
                                        PacketCounter* counter, TreeWalk* walk,
                                        uint64_t threshold) {
  const uint32_t index = walk->trees->blocks[walk->band * kOrderKeysPerBand + placeOn(walk, 0)];
  GLOBAL const Codeblock* block = &batch->blocks[index];
  const PointRanges range = block->points;
  const Contribution contribution =
      contributionUpTo(batch, block, lastPointBelow(batch, index, range.base, range.top, threshold),
                       packet.inLastLayer);
  counter->bodyBytes += contribution.bytes;
  ++counter->idleBits;

  const bool contributes = contribution.point != range.settled;
  if (range.settled != 0) {
    countBits(counter, contributes, 1);
  } else {
    countZeroBitPlanes(counter, walk);
  }
  if (!contributes) return;

  const Increment increment = incrementTo(batch, block, contribution, packet.passCounts);
  countBits(counter, passCountCodeword(increment.passes), increment.passesBits);
  countBits(counter, ~(uint64_t)1, increment.lblockGrowth + 1);
  countBits(counter, increment.bytes, increment.bytesBits);
}

// With the candidates below the threshold, which is not below those of the blocks' bases.
DEVICE_FUNCTION PacketSize packetSizeAt(const RateControlBatch* batch, Packet packet,
                                        LOCAL const TagTrees* trees, uint64_t threshold) {
  PacketCounter counter = {0, 7, true, 0, 1};  // Every header begins with a 1: it is not empty.
  for (uint32_t band = 0; band < kBandSlots; ++band) {
    TreeWalk walk = {trees, band, packet.precinct->tagTreeLevels[band], 0, 0, 0};
    for (; isOnLeaf(&walk); walk.x = 0, ++walk.y) {
      for (; isOnLeaf(&walk); ++walk.x) {
        if (!countInclusion(&counter, &walk, threshold)) continue;
        countIncludedBlock(batch, packet, &counter, &walk, threshold);
      }
    }
  }
  const PacketSize size = {counter.wholeBytes + (counter.freeBits != 8), counter.bodyBytes,
                           (counter.idleBits + 7) / 8};
  return size;
}

END_DEVICE_NAMESPACE
