// Block coding. The band strips that one parser strip completes are coded as one batch, so that
// the blocks of small bands fill the block coder's lanes together.
#pragma once

#include "common/memory/static_pool.h"
#include "cpu/ebcot_work.h"

namespace velzo::j2k::enc::cpu {

struct BlockCoder;

// A block encoder. Each part codes a group of the batch's code-blocks.
class EbcotBlockWork final : public Work {
 public:
  EbcotBlockWork(EncodingContext& context, BlockEncoderPool& pool) : Work(context), pool_(pool) {}

  void add(BandStrip& strip) { strips_.push(&strip); }
  // Lists the code-blocks of the strips and cuts the list into parts.
  void collectCodeblocks();

  void describe(BufferStream& text) const override { describeStep(text << "Ebcot"); }

 private:
  static constexpr size_t kMaxStrips = 3 * (3 * (kMaxResolutions - 1) + 1);

  void runPart(uint32_t part) override;
  void encodeGroup(BlockCoder& coder, std::span<CodeblockBatch::Entry> group);
  void keepCodewords(const BlockCoder& coder, std::span<CodeblockBatch::Entry> group,
                     uint32_t index);
  void finish(WorkQueue& queue) override;

  BlockEncoderPool& pool_;
  StaticArray<BandStrip*, kMaxStrips> strips_{"band strips"};  // Parallel to the batch's bands.
  Pool<CodeblockBatch>::Lease batch_;
};

// The block encoders of one task. They run behind the strips, which wait only if all are busy.
class BlockEncoderPool {
 public:
  BlockEncoderPool(EncodingContext& context, Work& join, Work& nextTileComponent);

  // While a strip is scheduled: `provider` is going to complete this band strip.
  void add(BandStrip& strip, SampleProviderWork& provider, uint32_t step);
  // Ends the scheduling, before any provider is pushed.
  void dispatch() noexcept;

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
