// The steps of rate control that look at precincts: what their packets take in the open layer.
#pragma once

#include "device/kernels/rate_control/packet_size.h"

BEGIN_DEVICE_NAMESPACE

// A work-item for each precinct.
DEVICE_FUNCTION void assignPrecinctToVolume(const RateControlBatch* batch) {
  if (globalIndex() >= batch->precinctCount) return;
  GLOBAL Precinct* precinct = &batch->precincts[globalIndex()];
  precinct->volume = volumeWith(batch, precinct->rateBins);
}

// Headers are whole bytes, and the candidate that begins a byte pays for it. A price is never
// negative, so that whatever a later level takes away leaves the volume within its budget.
DEVICE_FUNCTION void priceCandidates(const RateControlBatch* batch, Packet packet,
                                     LOCAL const TagTrees* trees) {
  for (uint32_t i = localIndex(); i < packet.blockCount; i += groupSize()) {
    const PointRanges range = batch->blocks[packet.blocks[i]].points;
    for (uint32_t point = range.base + 1u; point <= range.top; ++point) {
      const uint64_t key = keyOf(batch, packet.blocks[i], point);
      const PacketSize without = packetSizeAt(batch, packet, trees, key);
      const PacketSize with = packetSizeAt(batch, packet, trees, key + 1);
      const Price price = {(uint16_t)excessOver(with.headerBytes + with.bodyBytes,
                                                without.headerBytes + without.bodyBytes),
                           (uint16_t)(with.idleBytes - without.idleBytes)};
      *priceOf(batch, key) = price;
    }
  }
}

// Before the threshold is known, prices the candidates and charges the rest of the packet to its
// volume; after it, keeps the header of a layer that is closed. A work-group for each precinct.
DEVICE_FUNCTION void accountForPacket(const RateControlBatch* batch, bool afterThreshold,
                                      CONSTANT const uint8_t* passCounts, LOCAL TagTrees* trees) {
  const bool hasPrecinct = groupIndex() < batch->precinctCount;
  GLOBAL const Precinct* precinct = &batch->precincts[hasPrecinct ? groupIndex() : 0];
  const bool hasVolume = hasPrecinct && precinct->volume != kNoVolume;
  GLOBAL RateControlState* volume = &batch->volumes[hasVolume ? precinct->volume : 0];
  const bool counts = hasVolume && (!afterThreshold || closesLayer(volume));
  const Packet packet = {precinct, batch->precinctBlocks + precinct->scratchOffset,
                         counts ? precinct->blockCount : 0, isLastLayer(volume), passCounts};

  buildTagTrees(batch, packet, trees);
  if (!afterThreshold) priceCandidates(batch, packet, trees);
  if (!counts || localIndex() != 0) return;

  const PacketSize size = packetSizeAt(
      batch, packet, trees, afterThreshold ? kNotIncludedKey : lowestKeyOf(volume->firstBin));
  if (afterThreshold) {
    atomicAccumulate64(&batch->rateBins[precinct->rateBins].headerBytes, size.headerBytes);
  } else {
    atomicAccumulate64(&volume->baseBytes, size.headerBytes + size.bodyBytes);
    atomicAdd(&volume->baseIdleBytes, size.idleBytes);
  }
}

END_DEVICE_NAMESPACE
