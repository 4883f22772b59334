// The steps of rate control that find each volume's threshold among its priced candidates.
#pragma once

#include "device/kernels/bitonic_sort.h"
#include "device/kernels/rate_control/batch.h"

BEGIN_DEVICE_NAMESPACE

// Counted from the level's first.
DEVICE_FUNCTION GLOBAL RateControlState* volumeOnLevel(const RateControlBatch* batch,
                                                       uint32_t index) {
  return &batch->volumes[batch->firstVolume + index];
}

DEVICE_FUNCTION GLOBAL uint64_t* candidatesOf(const RateControlBatch* batch,
                                              GLOBAL const RateControlState* volume) {
  return batch->scratch + volume->sortOffset;
}

// By how much a choice exceeds the volume's budget, or that of a later layer which adds nothing.
DEVICE_FUNCTION uint64_t excessOf(const RateControlBatch* batch,
                                  GLOBAL const RateControlState* volume, uint64_t bytes,
                                  uint64_t idleBytes) {
  uint64_t excess = excessOver(bytes, volume->budget);
  while (closesLayer(volume)) {
    volume = &batch->volumes[volume->nextLayerVolume];
    bytes += idleBytes;
    excess = max(excess, excessOver(bytes, volume->budget));
  }
  return excess;
}

// None, if all of them fit or nothing does.
DEVICE_FUNCTION uint32_t candidatesToRank(const RateControlBatch* batch,
                                          GLOBAL const RateControlState* volume) {
  const bool undecided = volume->overloadedBytes != 0 &&
                         excessOf(batch, volume, volume->baseBytes, volume->baseIdleBytes) == 0;
  return undecided ? volume->candidateCount : 0;
}

// A work-group for each volume.
DEVICE_FUNCTION void computeOverload(const RateControlBatch* batch, LOCAL uint64_t* scan) {
  GLOBAL RateControlState* volume = volumeOnLevel(batch, groupIdX());
  GLOBAL const uint64_t* keys = candidatesOf(batch, volume);
  uint64_t ownBytes = 0;
  uint64_t ownIdleBytes = 0;
  for (uint32_t i = localIndex(); i < volume->candidateCount; i += groupSize()) {
    const Price price = *priceOf(batch, keys[i]);
    ownBytes += price.bytes;
    ownIdleBytes += price.idleBytes;
  }
  const uint64_t bytes = volume->baseBytes + groupScan(scan, ownBytes).total;
  const uint64_t idleBytes = volume->baseIdleBytes + groupScan(scan, ownIdleBytes).total;
  if (localIndex() != 0) return;

  // Unless findThreshold has a better one. The base is too much only if the idle packets are.
  volume->overloadedBytes = excessOf(batch, volume, bytes, idleBytes);
  volume->thresholdKey = volume->overloadedBytes == 0 ? kHighestKey : 0;
}

// A row of work-groups for each volume.
DEVICE_FUNCTION void sortCandidateTiles(const RateControlBatch* batch, LOCAL uint64_t* tile) {
  GLOBAL const RateControlState* volume = volumeOnLevel(batch, groupIdY());
  sortTiles(candidatesOf(batch, volume), candidatesToRank(batch, volume), tile);
}

// A work-group for each volume.
DEVICE_FUNCTION void mergeCandidateTiles(const RateControlBatch* batch, LOCAL uint64_t* tile) {
  GLOBAL const RateControlState* volume = volumeOnLevel(batch, groupIdX());
  mergeTiles(candidatesOf(batch, volume), candidatesToRank(batch, volume), tile);
}

// The threshold is the first candidate that does not fit. A work-group for each volume.
DEVICE_FUNCTION void findThreshold(const RateControlBatch* batch, LOCAL uint64_t* scan) {
  GLOBAL RateControlState* volume = volumeOnLevel(batch, groupIdX());
  GLOBAL const uint64_t* keys = candidatesOf(batch, volume);
  const uint32_t count = candidatesToRank(batch, volume);

  uint64_t bytes = volume->baseBytes;
  uint64_t idleBytes = volume->baseIdleBytes;
  for (uint32_t start = 0; start < count && excessOf(batch, volume, bytes, idleBytes) == 0;
       start += groupSize()) {
    const uint32_t own = start + localIndex();
    Price price = {0, 0};
    if (own < count) price = *priceOf(batch, keys[own]);
    const GroupSums sums = groupScan(scan, price.bytes);
    const GroupSums idleSums = groupScan(scan, price.idleBytes);
    const uint64_t before = bytes + sums.before;
    const uint64_t idleBefore = idleBytes + idleSums.before;
    if (excessOf(batch, volume, before, idleBefore) == 0 &&
        excessOf(batch, volume, before + price.bytes, idleBefore + price.idleBytes) != 0) {
      volume->thresholdKey = keys[own];
    }
    bytes += sums.total;
    idleBytes += idleSums.total;
  }
}

END_DEVICE_NAMESPACE
