/*
 * Collects a codestream of unknown length in growing chunks and joins them into one contiguous
 * buffer. After open, nextBlock hands out the caller's buffer or a pooled one first, then further
 * chunks kept in the borrowed list. The commit call moves their bytes behind the first chunk and
 * sets the length that copyToCallback uses, so the copy has to come after it.
 */
#include "engine/output_buffer.h"

#include <cstring>

#include "engine/input_buffer.h"

namespace velzo::j2k::enc::common {
namespace {

constexpr const char* kName = "output codestream buffer";

// Up to this size each chunk quadruples the output; beyond it, each doubles it.
constexpr uint64_t kFastGrowthLimit = 4 << 20;

// Half the input, or the limit on the whole image if that is less.
uint64_t expectedCodestreamSize(const CommonSettings& settings) {
  // Wide strides make the input large without adding anything to code.
  const uint64_t mostSampleBytes = saturatingMul(settings.data().imageArea.area(),
                                                 settings.getComponentCount() * sizeof(uint32_t));
  const uint64_t halfInput = std::min(requiredInputSize(settings), mostSampleBytes) / 2;

  uint64_t limit = 0;
  for (const RateControlVolume& volume : settings.data().rateControlVolumes) {
    // Only volumes with both masks zero limit the whole image; the largest such limit counts, and
    // 0 means none.
    if (volume.componentMask == 0 && volume.resolutionMask == 0) {
      limit = std::max(limit, volume.rateBytes);
    }
  }
  // With half the input at 1,500,000 bytes and a limit of 500,000, this gives 500,000. At least 1
  // is needed because nextBlock takes a handedOut_ of 0 for the first call.
  return std::max<uint64_t>(limit ? std::min(limit, halfInput) : halfInput, 1);
}

}  // namespace

void OutputBuffer::open(const CommonSettings& settings, OutputChunks& extraChunks) {
  extraChunks_ = &extraChunks;
  firstRequest_ = expectedCodestreamSize(settings);
}

OutputBlock OutputBuffer::nextBlock() {
  if (handedOut_ == 0) {
    if (first_.empty()) {
      pooled_ = acquireChunk(firstRequest_);
      first_ = {pooled_->data(), pooled_->size()};
    }
    handedOut_ = first_.size();
    return {first_.data(), first_.size()};
  }
  // From 1 MiB handed out, the next requests are 3 and 12 MiB, for totals of 4 and 16 MiB; the one
  // after is 16 MiB.
  const uint64_t request = handedOut_ <= kFastGrowthLimit ? 3 * handedOut_ : handedOut_;
  const auto& chunk = extraChunks_->emplace_back(acquireChunk(request));
  handedOut_ += request;
  return {chunk->data(), chunk->size()};
}

void OutputBuffer::commit(uint64_t length) {
  if (!extraChunks_) return;
  // Taken before resizing, as it marks where the first chunk's bytes end. With a first chunk of
  // 1000, an extra one of 3000 and length 2500, the output grows to 2500 and 1500 bytes are
  // copied. Chunks past the length add nothing.
  uint64_t joined = first_.size();
  if (length > joined) resizeOutput(length);
  for (const auto& chunk : *extraChunks_) {
    const uint64_t bytes = std::min<uint64_t>(chunk->size(), saturatingSub(length, joined));
    std::memcpy(first_.data() + joined, chunk->data(), bytes);
    joined += bytes;
  }
  extraChunks_->clear();
  length_ = length;
}

void OutputBuffer::discard() noexcept {
  close();
  // Forgets the caller's buffer as well as pooled memory.
  first_ = {};
  pooled_.reset();
}

void OutputBuffer::close() noexcept {
  if (extraChunks_) std::exchange(extraChunks_, nullptr)->clear();
}

void OutputBuffer::copyToCallback() const {
  if (!callback_) return;
  void* copy = callback_->acquireCodestreamBuffer(length_);
  if (!copy) {
    fail(ErrorCode::InvalidState, "Cannot acquire ", kName,
         " because callback returned NULL data.");
  }
  // The callback may name the buffer that the caller has set for the codestream itself.
  std::memmove(copy, first_.data(), length_);
}

Pool<PinnableHostBuffer>::Lease OutputBuffer::acquireChunk(uint64_t size) {
  auto chunk = pools_.outputCodestream.acquire(pools_.allocators, MemoryKind::Host);
  chunk->reserve(size);
  return chunk;
}

void OutputBuffer::resizeOutput(uint64_t size) {
  if (!pooled_) {
    fail(ErrorCode::InvalidState, "Cannot resize ", kName, " from ", first_.size(), " to ", size,
         " bytes because there is not enough space in user-provided buffer.");
  }
  // The span is rebuilt from the returned pointer, so it stays right if the memory moves.
  first_ = {pooled_->resize(size), size};
}

}  // namespace velzo::j2k::enc::common
