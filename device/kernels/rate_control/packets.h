// The steps of rate control that look at precincts: what their packets take in the open layer.
#pragma once

#include "device/kernels/rate_control/exact_header.h"

BEGIN_DEVICE_NAMESPACE

// With every block at its base.
typedef struct PacketSize {
  uint32_t headerBits;
  uint32_t bodyBytes;  // With those of the earlier layers.
} PacketSize;

// A work-item for each precinct.
DEVICE_FUNCTION void assignPrecinctToVolume(const RateControlBatch* batch) {
  if (globalIndex() >= batch->precinctCount) return;
  GLOBAL Precinct* precinct = &batch->precincts[globalIndex()];
  precinct->volume = volumeWith(batch, precinct->rateBins);
}

// Also adds to the price of each block's first point what its inclusion costs in the tag trees.
DEVICE_FUNCTION PacketSize measurePacket(const RateControlBatch* batch, Packet packet,
                                         LOCAL TagTrees* trees, LOCAL uint64_t* scan) {
  buildTagTrees(batch, packet, trees);
  PacketSize own = {0, 0};
  for (uint32_t i = localIndex(); i < packet.blockCount; i += groupSize()) {
    const uint32_t index = packet.blocks[i];
    GLOBAL const Codeblock* block = &batch->blocks[index];
    const TagTreeBits bits = tagTreeBits(packet, trees, block->orderKey);
    own.headerBits += bits.always + block->baseHeaderBits;
    if (block->points.base != 0) {
      own.headerBits += bits.onInclusion;
    } else if (block->points.top != 0) {
      batch->prices[passIndex(batch, index, 1)].headerBits += (uint16_t)bits.onInclusion;
    }
    own.bodyBytes += mostBodyBytes(
        contributorOf(batch, block, &batch->volumes[packet.precinct->volume]), block->points.base);
  }

  // The first bit says that the packet is not empty.
  const uint64_t sums = groupScan(scan, (uint64_t)own.bodyBytes << 32 | own.headerBits).total;
  const PacketSize size = {1 + (uint32_t)sums, (uint32_t)(sums >> 32)};
  return size;
}

// What the precinct's candidates with lower keys add to the header.
DEVICE_FUNCTION uint32_t headerBitsBelow(const RateControlBatch* batch, Packet packet,
                                         uint64_t limit) {
  uint32_t bits = 0;
  for (uint32_t i = 0; i < packet.blockCount; ++i) {
    const uint32_t index = packet.blocks[i];
    const PointRanges range = batch->blocks[index].points;
    for (uint32_t point = range.base + 1u; point <= range.top; ++point) {
      const uint64_t key = keyOf(batch, index, point);
      if (key >= limit) break;
      bits += priceOf(batch, key)->headerBits;
    }
  }
  return bits;
}

// With the candidates below the threshold. `baseBits` is the bound without any of them.
DEVICE_FUNCTION uint32_t headerBytesAt(const RateControlBatch* batch, Packet packet,
                                       LOCAL const TagTrees* trees, uint32_t baseBits,
                                       uint64_t threshold) {
  if (batch->volumes[packet.precinct->volume].lastLayer == 0) {
    return exactHeaderBytes(batch, packet, trees, threshold);
  }
  return mostHeaderBytes(baseBits + headerBitsBelow(batch, packet, threshold));
}

// Headers are whole bytes, and the candidate that begins a byte pays for it. A price is never
// negative, so that whatever a later level takes away leaves the volume within its budget.
DEVICE_FUNCTION void addHeaderBytesToPrices(const RateControlBatch* batch, Packet packet,
                                            LOCAL const TagTrees* trees, uint32_t baseBits) {
  for (uint32_t i = localIndex(); i < packet.blockCount; i += groupSize()) {
    const PointRanges range = batch->blocks[packet.blocks[i]].points;
    for (uint32_t point = range.base + 1u; point <= range.top; ++point) {
      const uint64_t key = keyOf(batch, packet.blocks[i], point);
      const uint32_t without = headerBytesAt(batch, packet, trees, baseBits, key);
      const uint32_t with = headerBytesAt(batch, packet, trees, baseBits, key + 1);
      GLOBAL Price* price = priceOf(batch, key);
      price->bytes = (uint16_t)excessOver(price->bytes + with, without);
    }
  }
}

// Before the threshold is known, charges the packet to its volume and completes the prices; after
// it, keeps the header of a layer that is closed. A work-group for each precinct.
DEVICE_FUNCTION void accountForPacket(const RateControlBatch* batch, bool afterThreshold,
                                      LOCAL TagTrees* trees, LOCAL uint64_t* scan) {
  const bool hasPrecinct = groupIndex() < batch->precinctCount;
  GLOBAL const Precinct* precinct = &batch->precincts[hasPrecinct ? groupIndex() : 0];
  const bool hasVolume = hasPrecinct && precinct->volume != kNoVolume;
  GLOBAL RateControlState* volume = &batch->volumes[hasVolume ? precinct->volume : 0];
  const bool counts = hasVolume && (!afterThreshold || closesLayer(volume));
  const Packet packet = {precinct, batch->precinctBlocks + precinct->scratchOffset,
                         counts ? precinct->blockCount : 0};

  const PacketSize size = measurePacket(batch, packet, trees, scan);
  if (!afterThreshold) addHeaderBytesToPrices(batch, packet, trees, size.headerBits);
  if (!counts || localIndex() != 0) return;
  if (afterThreshold) {
    atomicAccumulate64(&batch->rateBins[precinct->rateBins].headerBytes,
                       mostHeaderBytes(size.headerBits));
  } else {
    const uint32_t headerBytes =
        headerBytesAt(batch, packet, trees, size.headerBits, lowestKeyOf(volume->firstBin));
    atomicAccumulate64(&volume->baseBytes, headerBytes + size.bodyBytes);
  }
}

END_DEVICE_NAMESPACE
