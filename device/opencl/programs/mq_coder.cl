#include "device/kernels/mq_coder.h"
#include "device/opencl/programs/arguments.h"
#include "device/opencl/programs/group_shapes.h"

__kernel WORK_GROUP(kLargeGroup, 1) void mqc(CONSTANT const uint32_t* table, ALLOCATION(output),
                                             ALLOCATION(input), ALLOCATION(points),
                                             ALLOCATION(blocks), uint32_t count, BUFFER_TABLE) {
  __local uint32_t memory[MQ_CODER_WORDS(kLargeGroup)];
  codeDecisions(RESOLVE(uint8_t, output), RESOLVE(uint8_t, input), RESOLVE(TruncationPoint, points),
                RESOLVE(Codeblock, blocks), count, table, memory);
}
