// Coded code-blocks on their way to tier 2, with their truncation points and codewords.
#pragma once

#include "cpu/tier1/counter_table.h"

namespace velzo::j2k::enc::cpu {

class CodeblockBatch final : public CodedBlockSource {
 public:
  // Where in the image a block belongs: a batch may outlive the records of its task.
  struct Band {
    uint32_t tile = 0;
    uint16_t component = 0;
    uint8_t resolution = 0;
    uint8_t magnitudeBitPlanes = 0;
    BandType orientation = BandType::LL;
  };

  struct Entry {
    CpuCodeblock block;
    Band band;
    SharedBytes* codeBytes = nullptr;
  };

  explicit CodeblockBatch(const HostAllocatorCallbacks& allocator);

  // Up to so many blocks can then be added without moving anything.
  void reserve(size_t blocks, uint32_t magnitudeBitPlanes);
  // Empties the batch and lets go of its codewords.
  void clear();

  // Adds a block that is still to be coded, with room for its truncation points.
  CpuCodeblock& addCodeblock(const Band& band, const Rect& area, uint64_t volumeMask);
  CpuTruncationPoint* truncations() { return truncations_.data(); }

  size_t codewordBytes() const;
  // Copies the codewords from where they were coded to `offset` in `codeBytes`, end to end.
  void keepCodewords(const uint8_t* output, Ref<SharedBytes> codeBytes, uint64_t offset);
  // Adds another batch's coded blocks, and shares their codewords.
  void append(const CodeblockBatch& other);

  void computeHulls();
  // Fast mode: first drops the points below the final thresholds.
  void trim(const CounterTable& counterTable);

  uint32_t count() const override { return static_cast<uint32_t>(codeblocks_.size()); }
  CodedBlock block(uint32_t index) override;

 private:
  uint32_t addTruncations(uint32_t count);

  ScratchBuffer<Entry> codeblocks_;
  ScratchBuffer<CpuTruncationPoint> truncations_;
  Vector<Ref<SharedBytes>> codeBytes_;
  std::array<TruncationRecord, kMaxBitPlanes> records_;  // Of the block last asked for.
};

}  // namespace velzo::j2k::enc::cpu
