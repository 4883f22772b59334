#include "device/kernels/compactor.h"
#include "device/opencl/programs/arguments.h"
#include "device/opencl/programs/group_shapes.h"

__kernel void initialization(GLOBAL uint8_t* buffer, uint64_t offset) {
  resetCompactedSize((GLOBAL CompactedSize*)(buffer + offset));
}

__kernel WORK_GROUP(kCompactorLanes,
                    kCompactorRows) void compactor(ALLOCATION(size), ALLOCATION(input),
                                                   ALLOCATION(output), ALLOCATION(points),
                                                   ALLOCATION(blocks), uint32_t count,
                                                   BUFFER_TABLE) {
  __local uint64_t targets[kCompactorRows];
  compactBlocks(RESOLVE(CompactedSize, size), RESOLVE(uint4, input), RESOLVE(uint4, output),
                RESOLVE(TruncationPoint, points), RESOLVE(Codeblock, blocks), count, targets);
}
