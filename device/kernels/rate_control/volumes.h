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

// None, if all of them fit or nothing does.
DEVICE_FUNCTION uint32_t candidatesToRank(GLOBAL const RateControlState* volume) {
  const bool undecided = volume->overloadedBytes != 0 && volume->baseBytes <= volume->budget;
  return undecided ? volume->candidateCount : 0;
}

// A work-group for each volume.
DEVICE_FUNCTION void computeOverload(const RateControlBatch* batch, LOCAL uint64_t* scan) {
  GLOBAL RateControlState* volume = volumeOnLevel(batch, groupIdX());
  GLOBAL const uint64_t* keys = candidatesOf(batch, volume);
  uint64_t bytes = 0;
  for (uint32_t i = localIndex(); i < volume->candidateCount; i += groupSize()) {
    bytes += priceOf(batch, keys[i])->bytes;
  }
  const uint64_t total = groupScan(scan, bytes).total;
  if (localIndex() != 0) return;

  // Unless findThreshold has a better one. The base is too much only if the idle packets are.
  volume->overloadedBytes = excessOver(volume->baseBytes + total, volume->budget);
  volume->thresholdKey = volume->overloadedBytes == 0 ? kHighestKey : 0;
}

// A row of work-groups for each volume.
DEVICE_FUNCTION void sortCandidateTiles(const RateControlBatch* batch, LOCAL uint64_t* tile) {
  GLOBAL const RateControlState* volume = volumeOnLevel(batch, groupIdY());
  sortTiles(candidatesOf(batch, volume), candidatesToRank(volume), tile);
}

// A work-group for each volume.
DEVICE_FUNCTION void mergeCandidateTiles(const RateControlBatch* batch, LOCAL uint64_t* tile) {
  GLOBAL const RateControlState* volume = volumeOnLevel(batch, groupIdX());
  mergeTiles(candidatesOf(batch, volume), candidatesToRank(volume), tile);
}

// The threshold is the first candidate that does not fit. A work-group for each volume.
DEVICE_FUNCTION void findThreshold(const RateControlBatch* batch, LOCAL uint64_t* scan) {
  GLOBAL RateControlState* volume = volumeOnLevel(batch, groupIdX());
  GLOBAL const uint64_t* keys = candidatesOf(batch, volume);
  const uint32_t count = candidatesToRank(volume);
  const uint64_t budget = volume->budget;

  uint64_t spent = volume->baseBytes;
  for (uint32_t start = 0; start < count && spent <= budget; start += groupSize()) {
    const uint32_t own = start + localIndex();
    const uint64_t bytes = own < count ? priceOf(batch, keys[own])->bytes : 0;
    const GroupSums sums = groupScan(scan, bytes);
    const uint64_t before = spent + sums.before;
    if (before <= budget && before + bytes > budget) volume->thresholdKey = keys[own];
    spent += sums.total;
  }
}

END_DEVICE_NAMESPACE
