// One kernel for every code-block size.

#include "device/kernels/context_modeler.h"
#include "device/opencl/programs/arguments.h"
#include "device/opencl/programs/group_shapes.h"

__kernel void cxmod(GLOBAL const uint8_t* signCoding, GLOBAL const uint8_t* llZeroCoding,
                    GLOBAL const uint8_t* hlZeroCoding, GLOBAL const uint8_t* hhZeroCoding,
                    ALLOCATION(coefficients), ALLOCATION(output), ALLOCATION(bands),
                    ALLOCATION(blocks), uint32_t count, BUFFER_TABLE) {
  __local uint32_t states[kMaxStripeColumns];
  __local ColumnNotes notes[kMaxStripeColumns];
  __local uint64_t scan[GROUP_SCAN_WORDS(kLargeGroup)];
  __local uint32_t lastGrowingRound;

  const CodingTables tables = {signCoding, llZeroCoding, hlZeroCoding, hhZeroCoding};
  const ModelerMemory memory = {states, notes, scan, &lastGrowingRound};
  modelContexts(RESOLVE(uint8_t, coefficients), RESOLVE(uint8_t, output),
                RESOLVE(DeviceBand, bands), RESOLVE(Codeblock, blocks), count, tables, memory);
}
