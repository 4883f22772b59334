#include "cpu/image_context.h"

#include "codestream/flusher.h"

namespace velzo::j2k::enc::cpu {
namespace {

// Buffers of one size fit whichever groups of blocks come to share them in the next image.
constexpr size_t kCodeBytesSize = 1 << 20;

}  // namespace

CpuEncodingImageContext::CpuEncodingImageContext(const HostAllocatorCallbacks& allocator)
    : codeBytes_("codestream buffer", allocator),
      batches_("block buffer", allocator),
      pendingBatches_(allocator) {}

CpuEncodingImageContext& CpuEncodingImageContext::bindImage(Pool<CpuEncodingImageContext>& pool,
                                                            Image& image) {
  auto lease = pool.acquire(pool.allocator());
  CpuEncodingImageContext& context = *lease;
  const EncoderSettingsData& settings = image.settings().data();
  context.image_ = &image;
  context.fastMode_ = settings.fastMode;
  if (settings.fastMode) context.counterTable_.reset(settings.rateControlVolumes);
  context.lease_ = std::move(lease);
  return context;
}

void CpuEncodingImageContext::release() {
  // Moved out first: once the lease ends, another thread may own this object.
  const auto lease = std::move(lease_);
  if (!lease) {
    fail(ErrorCode::InvalidState,
         "Cannot release image encoding context because it's pool was not defined.");
  }
  if (fastMode_ && !image_->hasFailed()) image_->guard([&] { flushPendingBatches(); });
  for (const auto& batch : pendingBatches_) batch->releaseCodeBytes();
  pendingBatches_.clear();
  openCodeBytes_.reset();
}

void CpuEncodingImageContext::flushPendingBatches() {
  counterTable_.computeRateThresholds();
  for (const auto& batch : pendingBatches_) {
    batch->trim(counterTable_);
    image_->flusher().flushCodeblockBatch(*batch);
  }
}

Pool<CodeblockBatch>::Lease CpuEncodingImageContext::acquireCodeblockBatch() {
  return batches_.acquire(batches_.allocator());
}

CpuEncodingImageContext::CodeBytes CpuEncodingImageContext::allocateCodeBytes(size_t size) {
  ScopedLock lock(lock_);
  if (!openCodeBytes_ || size > openCodeBytes_->size() - usedCodeBytes_) {
    openCodeBytes_ = PooledByteBuffer::acquireSized(codeBytes_, std::max(size, kCodeBytesSize));
    usedCodeBytes_ = 0;
  }
  return {openCodeBytes_, std::exchange(usedCodeBytes_, usedCodeBytes_ + size)};
}

void CpuEncodingImageContext::submit(Pool<CodeblockBatch>::Lease batch) noexcept {
  image_->guard([&] {
    if (image_->hasFailed() || batch->count() == 0) return;
    if (fastMode_) {
      ScopedLock lock(lock_);
      pendingBatches_.push_back(std::move(batch));
    } else {
      image_->flusher().flushCodeblockBatch(*batch);
    }
  });
  if (batch) batch->releaseCodeBytes();
}

}  // namespace velzo::j2k::enc::cpu
