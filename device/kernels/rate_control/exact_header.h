// The exact length of a packet header (T.800 B.10) in an image with a single layer, where every bit
// of it is known. Stuffing depends on where the bytes end, so each threshold takes a walk of its
// own through the precinct.
#pragma once

#include "device/kernels/rate_control/contribution.h"
#include "device/kernels/rate_control/tag_trees.h"

BEGIN_DEVICE_NAMESPACE

typedef struct HeaderCounter {
  uint32_t wholeBytes;
  uint32_t freeBits;  // In the byte after them.
  bool allOnes;       // That byte, so far.
} HeaderCounter;

DEVICE_FUNCTION void countBits(HeaderCounter* counter, uint64_t bits, uint32_t count) {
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

// T.800 B.10.6 and B.10.7.1.
DEVICE_FUNCTION void countPassesAndLength(HeaderCounter* counter,
                                          GLOBAL const TruncationPoint* point) {
  const Codeword passes = passCountCodeword(point->passCount);
  const uint32_t lblock = grownLblock(kFirstLblock, point->passCount, 0, point->length);
  countBits(counter, passes.bits, passes.length);
  countBits(counter, ~(uint64_t)1, lblock - kFirstLblock + 1);
  countBits(counter, point->length, lblock + bitWidth(point->passCount) - 1);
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
  uint32_t knownNodes;  // Of those that reach into this row, with known zero bit-planes.
} TreeWalk;

DEVICE_FUNCTION uint32_t ancestorOn(const TreeWalk* walk, uint32_t level) {
  return nodeAt(walk->band, level, (spreadBits(walk->x) | spreadBits(walk->y) << 1) >> 2 * level);
}

DEVICE_FUNCTION uint32_t ancestorBit(const TreeWalk* walk, uint32_t level) {
  return 1u << ((kMaxPrecinctBlocksPerSide + walk->x) >> level);
}

DEVICE_FUNCTION bool isOnLeaf(const TreeWalk* walk) {
  return max(walk->x, walk->y) < (1u << walk->levels) / 2 &&
         walk->trees->keys[ancestorOn(walk, 0)] != kHighestKey;
}

// A node's bit comes with its first leaf. Returns whether the leaf is included.
DEVICE_FUNCTION bool countInclusion(HeaderCounter* counter, TreeWalk* walk, uint64_t threshold) {
  for (uint32_t level = walk->levels; level-- != 0;) {
    const bool included = walk->trees->keys[ancestorOn(walk, level)] < threshold;
    if (((walk->x | walk->y) & ((1u << level) - 1)) == 0) {
      countBits(counter, included, 1);
      walk->knownNodes &= ~ancestorBit(walk, level);
    }
    if (!included) return false;
  }
  return true;
}

DEVICE_FUNCTION void countZeroBitPlanes(HeaderCounter* counter, TreeWalk* walk) {
  uint32_t known = 0;
  for (uint32_t level = walk->levels; level-- != 0;) {
    const uint32_t value = walk->trees->zeroBitPlanes[ancestorOn(walk, level)];
    if ((walk->knownNodes & ancestorBit(walk, level)) == 0)
      countBits(counter, 1, value - known + 1);
    walk->knownNodes |= ancestorBit(walk, level);
    known = value;
  }
}

// With the candidates below the threshold, which is not below those of the blocks' bases.
DEVICE_FUNCTION uint32_t exactHeaderBytes(const RateControlBatch* batch, Packet packet,
                                          LOCAL const TagTrees* trees, uint64_t threshold) {
  HeaderCounter counter = {0, 7, true};  // The first bit says that the packet is not empty.
  for (uint32_t band = 0; band < kBandSlots; ++band) {
    TreeWalk walk = {trees, band, packet.precinct->tagTreeLevels[band], 0, 0, 0};
    for (; isOnLeaf(&walk); walk.x = 0, ++walk.y) {
      for (; isOnLeaf(&walk); ++walk.x) {
        if (!countInclusion(&counter, &walk, threshold)) continue;
        countZeroBitPlanes(&counter, &walk);

        // The index of a block's first point is that of the block.
        const uint32_t index = (uint32_t)trees->keys[ancestorOn(&walk, 0)];
        GLOBAL const Codeblock* block = &batch->blocks[index];
        const uint32_t point =
            lastPointBelow(batch, index, block->points.base, block->points.top, threshold);
        countPassesAndLength(&counter, &batch->points[block->firstTruncation + point]);
      }
    }
  }
  return counter.wholeBytes + (counter.freeBits != 8);
}

END_DEVICE_NAMESPACE
