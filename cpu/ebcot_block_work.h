// Block coding. The band strips that one parser strip completes are coded together, so that
// small bands can share the block coder's lanes.
#pragma once

#include "common/memory/static_pool.h"
#include "cpu/ebcot_work.h"

namespace velzo::j2k::enc::cpu {

class BlockCoder;

// A block encoder. Each part codes a group of code-blocks and hands it to tier 2.
class EbcotBlockWork final : public Work {
 public:
  EbcotBlockWork(EncodingContext& context, BlockEncoderPool& pool) : Work(context), pool_(pool) {}

  void add(BandStrip& strip);
  void formGroups(bool lastStrip);

  void describe(BufferStream& text) const override { describeStep(text << "Ebcot"); }

 private:
  static constexpr size_t kMaxStrips = kJointComponents * bandCountOf(kMaxResolutions);

  void runPart(uint32_t part) override;
  void addCodeblock(BlockCoder& coder, BandStrip& strip, const Rect& area) const;
  void finish(WorkQueue& queue) override;

  BlockEncoderPool& pool_;
  StaticArray<BandStrip*, kMaxStrips> strips_{"band strips"};
  uint64_t blockCount_ = 0;
};

// The block encoders of one task. They run behind the strips, which wait only if all are busy.
class BlockEncoderPool {
 public:
  BlockEncoderPool(EncodingContext& context, Work& join, Work& nextTileComponent);

  // While a strip is scheduled: `provider` is going to complete this band strip.
  void add(BandStrip& strip, SampleProviderWork& provider, uint32_t step);
  // Ends the scheduling, before any provider is pushed.
  void dispatch(bool lastStrip) noexcept;

  // The last thing that a block encoder does.
  void release(EbcotBlockWork& encoder);

 private:
  EncodingContext& context_;
  Work& join_;
  Work& nextTileComponent_;
  StaticPool<EbcotBlockWork> encoders_;
  EbcotBlockWork* collecting_ = nullptr;
  // Never less than the number taken. While it is at the limit, the pool holds the join.
  std::atomic<size_t> busyCount_ = 0;
};

}  // namespace velzo::j2k::enc::cpu
