// What the tasks of one image share, on whichever CPU encoders they run.
#pragma once

#include "cpu/codeblock_batch.h"
#include "engine/image.h"

namespace velzo::j2k::enc::cpu {

// Between `bindImage` and `release`, any thread may use it.
class CpuEncodingImageContext final : public ImageContext {
 public:
  explicit CpuEncodingImageContext(const HostAllocatorCallbacks& allocator);

  // The context keeps its own lease until it is released.
  static CpuEncodingImageContext& bindImage(Pool<CpuEncodingImageContext>& pool, Image& image);
  // In fast mode, this is when tier 2 receives the image's code-blocks.
  void release() override;

  // Null unless in fast mode.
  CounterTable* rateFeedback() { return fastMode_ ? &counterTable_ : nullptr; }

  // Empties a batch whose codewords are in `output`: flushes its blocks, or in fast mode holds them
  // until the thresholds are final.
  void submit(CodeblockBatch& batch, const uint8_t* output) noexcept;

 private:
  void keepCodewords(CodeblockBatch& batch, const uint8_t* output);
  void appendPending(const CodeblockBatch& batch);
  void flushPending();

  Pool<CpuEncodingImageContext>::Lease lease_;
  Image* image_ = nullptr;
  bool fastMode_ = false;
  CounterTable counterTable_;
  Pool<PooledByteBuffer> codeBytes_;

  CriticalSection lock_;  // Guards the fields below.
  Ref<PooledByteBuffer> openCodeBytes_;
  size_t usedCodeBytes_ = 0;
  CodeblockBatch pending_;
};

// One for all the CPU encoders of a context. Tier 2 holds coded bytes that belong to its items, so
// it outlives every image's encoding.
class CpuImageContextPool : public Pool<CpuEncodingImageContext> {
 public:
  explicit CpuImageContextPool(const HostAllocatorCallbacks& allocator)
      : Pool("CpuEncodingImageContext", allocator) {}
};

}  // namespace velzo::j2k::enc::cpu
