// A prefix sum over the work-items of a group of any size and shape.
#pragma once

#include "device/kernels/prelude.h"

BEGIN_DEVICE_NAMESPACE

// Odd, so that the work-items that sum the segments keep to different memory banks.
enum { kScanSegment = 17 };

// The length of the array that a group of this size scans in.
#define GROUP_SCAN_WORDS(groupSize) ((groupSize) + ((groupSize) + kScanSegment - 1) / kScanSegment)

typedef struct GroupSums {
  uint64_t before;  // Of the work-items with a lower index.
  uint64_t total;
} GroupSums;

DEVICE_FUNCTION uint32_t groupSize(void) { return localSizeX() * localSizeY(); }

// Every work-item of the group must call this. One call may follow another without a barrier.
DEVICE_FUNCTION GroupSums groupScan(LOCAL uint64_t* words, uint64_t value) {
  const uint32_t self = localIndex();
  const uint32_t segments = (groupSize() + kScanSegment - 1) / kScanSegment;
  LOCAL uint64_t* segmentTotals = words + groupSize();

  words[self] = value;
  groupBarrier();
  if (self < segments) {
    const uint32_t end = min((self + 1) * kScanSegment, groupSize());
    uint64_t sum = 0;
    for (uint32_t i = self * kScanSegment; i < end; ++i) {
      const uint64_t term = words[i];
      words[i] = sum;
      sum += term;
    }
    segmentTotals[self] = sum;
  }
  groupBarrier();

  GroupSums sums = {words[self], 0};
  for (uint32_t segment = 0; segment < segments; ++segment) {
    const uint64_t term = segmentTotals[segment];
    sums.before += segment < self / kScanSegment ? term : 0;
    sums.total += term;
  }
  return sums;
}

// One of the consecutive runs that a sequence is divided into.
typedef struct Share {
  uint32_t begin;
  uint32_t end;
} Share;

DEVICE_FUNCTION Share partOf(uint32_t count, uint32_t part, uint32_t parts) {
  const uint32_t length = (count + parts - 1) / parts;
  const uint32_t begin = min(part * length, count);
  const Share share = {begin, min(begin + length, count)};
  return share;
}

// This work-item's.
DEVICE_FUNCTION Share shareOf(uint32_t count) { return partOf(count, localIndex(), groupSize()); }

END_DEVICE_NAMESPACE
