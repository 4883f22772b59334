// What one thread needs to code a group of code-blocks.
#pragma once

#include "common/memory/named_buffer.h"
#include "cpu/tier1/ebcot.h"

namespace velzo::j2k::enc::cpu {

struct BlockCoder {
  static constexpr uint32_t kMaxGroupSize = 2 * kPreferredGroupSize;

  explicit BlockCoder(const HostAllocatorCallbacks& allocator)
      : ebcot(createBlockCoder(allocator)), output(allocator) {
    output.resize(kMaxGroupSize * (1 + kMaxCodewordBytes));
  }

  Owned<EBCOT> ebcot;
  ScratchBuffer<uint8_t> output;

 private:
  // Of all block sizes, the narrowest has the most stripes. Mb is an exponent of five bits plus
  // guard bits of three (T.800 E-2).
  static constexpr size_t kMaxCodewordBytes = maxCodewordBytes({4, 1024}, 31 + 7);
};

}  // namespace velzo::j2k::enc::cpu
