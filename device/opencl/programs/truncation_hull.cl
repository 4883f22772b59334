#include "device/kernels/truncation_hull.h"
#include "device/opencl/programs/arguments.h"

__kernel void removeNonconvexTruncations(ALLOCATION(points), ALLOCATION(blocks), uint32_t count,
                                         BUFFER_TABLE) {
  keepConvexHull(RESOLVE(TruncationPoint, points), RESOLVE(Codeblock, blocks), count);
}
