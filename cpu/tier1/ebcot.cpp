/*
 * Picks the block coder for an instruction set, testing from the widest down because each test
 * also admits whatever ranks higher, and falls back on the scalar EBCOTu32v2 below Avx2.
 */
#include "cpu/tier1/ebcot.h"

#include "cpu/tier1/ebcot_u32v2.h"
#include "cpu/tier1/vector/lane_coder.h"

namespace velzo::j2k::enc::cpu {

Owned<EBCOT> createBlockCoder(const HostAllocatorCallbacks& allocator,
                              InstructionSet instructionSet) {
  if (instructionSet >= InstructionSet::Avx512) {
    return makeOwned<LaneCoder>(allocator, kAvx512LaneKernels);
  }
  if (instructionSet >= InstructionSet::Avx2) {
    return makeOwned<LaneCoder>(allocator, kAvx2LaneKernels);
  }
  return makeOwned<EBCOTu32v2>(allocator);
}

}  // namespace velzo::j2k::enc::cpu
