#include "cpu/tier1/ebcot.h"

#include "cpu/tier1/ebcot_u32v2.h"

namespace velzo::j2k::enc::cpu {

Owned<EBCOT> createBlockCoder(const HostAllocatorCallbacks& allocator, InstructionSet) {
  return makeOwned<EBCOTu32v2>(allocator);
}

}  // namespace velzo::j2k::enc::cpu
