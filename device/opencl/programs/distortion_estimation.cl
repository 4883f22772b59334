// Built with -D REVERSIBLE=true or false.

#include "device/kernels/distortion_estimation.h"
#include "device/opencl/programs/arguments.h"
#include "device/opencl/programs/group_shapes.h"

__kernel WORK_GROUP(kDistortionLanes, kDistortionRows) void distortionEstimation(
    ALLOCATION(coefficients), ALLOCATION(points), ALLOCATION(bands), ALLOCATION(blocks),
    uint32_t count, BUFFER_TABLE) {
  __local BlockSums sums[kDistortionRows];
  estimateDistortion(RESOLVE(uint8_t, coefficients), RESOLVE(TruncationPoint, points),
                     RESOLVE(DeviceBand, bands), RESOLVE(Codeblock, blocks), count, REVERSIBLE,
                     sums);
}
