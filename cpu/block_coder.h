// What one thread needs to take a group of code-blocks from coefficients to tier 2.
#pragma once

#include "cpu/encoding_context.h"
#include "cpu/rows.h"
#include "cpu/tier1/ebcot.h"

namespace velzo::j2k::enc::cpu {

class BlockCoder {
 public:
  // In fast mode the thresholds rise between groups.
  static constexpr uint32_t kMaxGroupSize = 4 * kPreferredGroupSize;

  explicit BlockCoder(const HostAllocatorCallbacks& allocator);

  // Makes room for any group of such blocks, so that it does not matter to the next image which
  // thread gets which.
  void beginGroup(Size codeblockSize, uint32_t magnitudeBitPlanes);
  void add(uint32_t tile, const BandRecord& band, const Rect& area, Rows coefficients);
  void encodeGroup(CpuEncodingImageContext& imageContext);

 private:
  Owned<EBCOT> ebcot_;
  StaticArray<CodeblockJob, kMaxGroupSize> jobs_{"code-blocks in a group"};
  CodeblockBatch batch_;
  // Room for the worst case is many times what blocks use, and tier 2 may hold codewords until the
  // image ends. So they are coded here, and only what they use is kept.
  ScratchBuffer<uint8_t> output_;
  uint64_t outputSize_ = 0;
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
