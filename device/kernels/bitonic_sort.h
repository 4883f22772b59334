// Sorts any number of 64-bit keys: tiles in the work-groups' memory, then merged in place.
//
// Every exchange of this form of the bitonic network moves the lower key to the lower place, so the
// places up to the next power of two can be left out as if they held the highest keys.
#pragma once

#include "device/kernels/group_scan.h"

BEGIN_DEVICE_NAMESPACE

enum { kSortTile = 1024 };

typedef struct SortPair {
  uint32_t low;
  uint32_t high;
} SortPair;

// A merge of two sorted runs of some length first pairs them mirrored, then halves the distance.
DEVICE_FUNCTION SortPair sortPair(uint32_t index, uint32_t distance, bool mirrored) {
  const uint32_t low = index + (index & ~(distance - 1));
  const SortPair pair = {low, low ^ (mirrored ? 2 * distance - 1 : distance)};
  return pair;
}

DEVICE_FUNCTION void loadTile(LOCAL uint64_t* tile, GLOBAL const uint64_t* keys, uint32_t count) {
  for (uint32_t i = localIndex(); i < count; i += groupSize()) tile[i] = keys[i];
  groupBarrier();
}

DEVICE_FUNCTION void storeTile(LOCAL const uint64_t* tile, GLOBAL uint64_t* keys, uint32_t count) {
  for (uint32_t i = localIndex(); i < count; i += groupSize()) keys[i] = tile[i];
  groupBarrier();
}

DEVICE_FUNCTION void exchangeInTile(LOCAL uint64_t* tile, uint32_t count, uint32_t distance,
                                    bool mirrored) {
  for (uint32_t index = localIndex(); index < kSortTile / 2; index += groupSize()) {
    const SortPair pair = sortPair(index, distance, mirrored);
    if (pair.high >= count) continue;
    const uint64_t first = tile[pair.low];
    const uint64_t second = tile[pair.high];
    tile[pair.low] = min(first, second);
    tile[pair.high] = max(first, second);
  }
  groupBarrier();
}

DEVICE_FUNCTION void exchangeInPlace(GLOBAL uint64_t* keys, uint32_t count, uint32_t distance,
                                     bool mirrored) {
  for (uint32_t index = localIndex();; index += groupSize()) {
    const SortPair pair = sortPair(index, distance, mirrored);
    if (pair.low >= count) break;
    if (pair.high >= count) continue;
    const uint64_t first = keys[pair.low];
    const uint64_t second = keys[pair.high];
    keys[pair.low] = min(first, second);
    keys[pair.high] = max(first, second);
  }
  groupBarrier();
}

// The work-groups of a row share the tiles.
DEVICE_FUNCTION void sortTiles(GLOBAL uint64_t* keys, uint32_t count, LOCAL uint64_t* tile) {
  for (uint32_t start = groupIdX() * kSortTile; start < count; start += groupCountX() * kSortTile) {
    const uint32_t length = min(count - start, (uint32_t)kSortTile);
    loadTile(tile, keys + start, length);
    for (uint32_t run = 1; run < length; run *= 2) {
      for (uint32_t distance = run; distance != 0; distance /= 2) {
        exchangeInTile(tile, length, distance, distance == run);
      }
    }
    storeTile(tile, keys + start, length);
  }
}

// One work-group, because each step needs the one before it complete.
DEVICE_FUNCTION void mergeTiles(GLOBAL uint64_t* keys, uint32_t count, LOCAL uint64_t* tile) {
  for (uint32_t run = kSortTile; run < count; run *= 2) {
    for (uint32_t distance = run; distance >= kSortTile; distance /= 2) {
      exchangeInPlace(keys, count, distance, distance == run);
    }
    for (uint32_t start = 0; start < count; start += kSortTile) {
      const uint32_t length = min(count - start, (uint32_t)kSortTile);
      loadTile(tile, keys + start, length);
      for (uint32_t distance = kSortTile / 2; distance != 0; distance /= 2) {
        exchangeInTile(tile, length, distance, false);
      }
      storeTile(tile, keys + start, length);
    }
  }
}

END_DEVICE_NAMESPACE
