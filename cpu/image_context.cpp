/*
 * Gathers the coded blocks of one image from any number of threads and passes them to the image's
 * flusher. Normally submit computes the hulls of a batch and flushes it at once. In fast mode
 * batches pile up in pending_ until release derives the thresholds, trims the blocks and flushes
 * them together. Either way the codewords first get a place in shared pooled buffers.
 */
#include "cpu/image_context.h"

#include "codestream/flusher.h"

namespace velzo::j2k::enc::cpu {
namespace {

// Buffers of one size fit whichever groups of blocks come to share them in the next image.
constexpr size_t kCodeBytesSize = 1 << 20;

}  // namespace

CpuEncodingImageContext::CpuEncodingImageContext(const HostAllocatorCallbacks& allocator)
    : codeBytes_("codestream buffer", allocator), pending_(allocator) {}

// The context stores the lease on itself, which keeps it out of the pool until release() moves the
// lease out again.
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
  // A failed image skips the flush, but its pending blocks are still dropped below.
  if (fastMode_ && !image_->hasFailed()) image_->guard([&] { flushPending(); });
  pending_.clear();
  // With no open buffer, the next image's first batch acquires one and sets usedCodeBytes_ to 0,
  // so that count needs no reset here.
  openCodeBytes_.reset();
}

void CpuEncodingImageContext::appendPending(const CodeblockBatch& batch) {
  ScopedLock lock(lock_);
  pending_.append(batch);
}

// The thresholds must be computed before trim reads them from the table. pending_ is used without
// the lock, so no submit may still be running.
void CpuEncodingImageContext::flushPending() {
  counterTable_.computeRateThresholds();
  pending_.trim(counterTable_);
  image_->flusher().flushCodeblockBatch(pending_);
}

void CpuEncodingImageContext::keepCodewords(CodeblockBatch& batch, const uint8_t* output) {
  const size_t size = batch.codewordBytes();
  ScopedLock lock(lock_);
  // With 1,000,000 bytes used of 1,048,576, a batch of 50,000 does not fit and opens a new buffer;
  // the tail of the old one stays unused.
  if (!openCodeBytes_ || size > openCodeBytes_->size() - usedCodeBytes_) {
    openCodeBytes_ = PooledByteBuffer::acquireSized(codeBytes_, std::max(size, kCodeBytesSize));
    usedCodeBytes_ = 0;
  }
  // The lock covers only the reservation. Another thread may replace openCodeBytes_ once it is
  // released, hence the reference of our own.
  Ref<SharedBytes> codeBytes = openCodeBytes_;
  const size_t offset = std::exchange(usedCodeBytes_, usedCodeBytes_ + size);
  lock.release();
  batch.keepCodewords(output, std::move(codeBytes), offset);
}

void CpuEncodingImageContext::submit(CodeblockBatch& batch, const uint8_t* output) noexcept {
  image_->guard([&] {
    keepCodewords(batch, output);
    // Returns from the lambda only, so the batch is still cleared below.
    if (fastMode_) return appendPending(batch);
    batch.computeHulls();
    image_->flusher().flushCodeblockBatch(batch);
  });
  batch.clear();
}

}  // namespace velzo::j2k::enc::cpu
