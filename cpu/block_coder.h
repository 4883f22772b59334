// What one thread needs to code a group of code-blocks.
#pragma once

#include "common/memory/named_buffer.h"
#include "common/thread/locks.h"
#include "cpu/tier1/ebcot.h"

namespace velzo::j2k::enc::cpu {

struct BlockCoder {
  // Lanes fall idle towards the end of a group, which a larger group pays for less often.
  static constexpr uint32_t kMinGroupSize = 3 * kPreferredGroupSize / 2;
  static constexpr uint32_t kMaxGroupSize = 4 * kPreferredGroupSize;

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

// A coder's working memory is in the cache of the core that used it last, so each of the encoder's
// threads gets the same one back. Lent threads take any that is free.
class BlockCoderPool {
 public:
  struct Slot;
  struct Releaser {
    Slot* slot;

    void operator()(BlockCoder*) const noexcept;
  };
  using Lease = std::unique_ptr<BlockCoder, Releaser>;

  explicit BlockCoderPool(const HostAllocatorCallbacks& allocator);
  ~BlockCoderPool();

  Lease acquire(uint32_t threadCount);

 private:
  HostAllocatorCallbacks allocator_;
  CriticalSection lock_;  // Guards the list, and the taking of a slot.
  Vector<Owned<Slot>> slots_;
};

}  // namespace velzo::j2k::enc::cpu
