// Code-blocks of one tile that are coded together and go to tier 2 together.
#pragma once

#include "cpu/tier1/counter_table.h"

namespace velzo::j2k::enc::cpu {

// Several threads may code different groups of its blocks at once.
class CodeblockBatch final : public CodedBlockSource {
 public:
  // What tier 2 needs of a band: a batch may outlive the records of its task.
  struct Band {
    uint16_t component = 0;
    uint8_t resolution = 0;
    BandType orientation = BandType::LL;
    uint8_t magnitudeBitPlanes = 0;
  };

  struct Entry {
    CpuCodeblock block;
    uint32_t band = 0;   // In the order of `addBand`.
    uint32_t group = 0;  // Whose code bytes hold its codeword.
  };

  explicit CodeblockBatch(const HostAllocatorCallbacks& allocator);

  void reset(uint32_t tile);
  void addBand(const Band& band, const Grid& codeblocks, uint64_t volumeMask);
  // After the last band.
  void reserveResults(uint32_t groupCount);

  std::span<Entry> codeblocks() { return codeblocks_; }
  CpuTruncationPoint* truncations() { return truncations_.data(); }
  void setCodeBytes(uint32_t group, Ref<SharedBytes> bytes) {
    codeBytes_[group] = std::move(bytes);
  }
  void releaseCodeBytes() { codeBytes_.clear(); }

  // Fast mode: drops the truncation points below the final thresholds.
  void trim(const CounterTable& counterTable);

  uint32_t count() const override { return static_cast<uint32_t>(codeblocks_.size()); }
  CodedBlock block(uint32_t index) override;

 private:
  uint32_t tile_ = 0;
  NamedBuffer<Band> bands_;
  ScratchBuffer<Entry> codeblocks_;
  ScratchBuffer<CpuTruncationPoint> truncations_;
  uint64_t truncationCount_ = 0;
  Vector<Ref<SharedBytes>> codeBytes_;
  std::array<TruncationRecord, kMaxBitPlanes> records_;  // Of the block last asked for.
};

}  // namespace velzo::j2k::enc::cpu
