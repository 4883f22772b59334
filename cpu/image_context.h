// What the tasks of one image share, on whichever CPU encoders they run.
#pragma once

#include "cpu/codeblock_batch.h"
#include "engine/core/image.h"

namespace velzo::j2k::enc::cpu {

// Between `bindImage` and `release`, any thread may use it.
class CpuEncodingImageContext final : public ImageContext {
 public:
  struct CodeBytes {
    Ref<SharedBytes> bytes;
    uint64_t offset = 0;
  };

  explicit CpuEncodingImageContext(const HostAllocatorCallbacks& allocator);

  // The context keeps its own lease until it is released.
  static CpuEncodingImageContext& bindImage(Pool<CpuEncodingImageContext>& pool, Image& image);
  // In fast mode, this is when tier 2 receives the image's code-blocks.
  void release() override;

  // Null unless in fast mode.
  CounterTable* rateFeedback() { return fastMode_ ? &counterTable_ : nullptr; }

  Pool<CodeblockBatch>::Lease acquireCodeblockBatch();
  CodeBytes allocateCodeBytes(size_t size);
  // Takes a coded batch: flushes it, or in fast mode holds it until the thresholds are final.
  void submit(Pool<CodeblockBatch>::Lease batch) noexcept;

 private:
  void flushPendingBatches();

  Pool<CpuEncodingImageContext>::Lease lease_;
  Image* image_ = nullptr;
  bool fastMode_ = false;
  CounterTable counterTable_;
  Pool<PooledByteBuffer> codeBytes_;
  Pool<CodeblockBatch> batches_;

  CriticalSection lock_;  // Guards the fields below.
  Ref<PooledByteBuffer> openCodeBytes_;
  size_t usedCodeBytes_ = 0;
  Vector<Pool<CodeblockBatch>::Lease> pendingBatches_;
};

// One for all the CPU encoders of a context. Tier 2 holds coded bytes that belong to its items, so
// it outlives every image's encoding.
class CpuImageContextPool : public Pool<CpuEncodingImageContext> {
 public:
  explicit CpuImageContextPool(const HostAllocatorCallbacks& allocator)
      : Pool("CpuEncodingImageContext", allocator) {}
};

}  // namespace velzo::j2k::enc::cpu
