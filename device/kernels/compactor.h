// Gathers the coded bytes from their worst-case slots into one run, in no particular order.
#pragma once

#include "device/kernels/records.h"

BEGIN_DEVICE_NAMESPACE

enum { kCompactionUnit = 16 };

DEVICE_FUNCTION void resetCompactedSize(GLOBAL CompactedSize* size) {
  size->bytes = 0;
  size->units = 0;
}

// Tier 2 makes the termination bytes from the snapshot.
DEVICE_FUNCTION uint32_t keptUnits(GLOBAL const Codeblock* block,
                                   GLOBAL const TruncationPoint* points) {
  if (block->truncationCount < 2) return 0;
  GLOBAL const TruncationPoint* last = &points[block->firstTruncation + block->truncationCount - 1];
  return (last->length - last->terminationBytes + kCompactionUnit - 1) / kCompactionUnit;
}

// A row of the work-group for each code-block. `targets` has an element for each row.
DEVICE_FUNCTION void compactBlocks(GLOBAL CompactedSize* size, GLOBAL const uint4* input,
                                   GLOBAL uint4* output, GLOBAL const TruncationPoint* points,
                                   GLOBAL Codeblock* blocks, uint32_t count,
                                   LOCAL uint64_t* targets) {
  const uint32_t index = groupIndex() * localSizeY() + localIdY();
  const bool hasBlock = index < count;
  const uint32_t units = hasBlock ? keptUnits(&blocks[index], points) : 0;
  const uint64_t source = hasBlock ? blocks[index].codedOffset / kCompactionUnit : 0;
  if (localIdX() == 0) targets[localIdY()] = units != 0 ? atomicAdd(&size->units, units) : 0;
  groupBarrier();

  const uint64_t target = targets[localIdY()];
  for (uint32_t unit = localIdX(); unit < units; unit += localSizeX()) {
    output[target + unit] = input[source + unit];
  }
  if (hasBlock && localIdX() == 0) {
    blocks[index].codedOffset = target * kCompactionUnit;
    atomicAccumulate64(&size->bytes, (uint64_t)units * kCompactionUnit);
  }
}

END_DEVICE_NAMESPACE
