/*
 * Codes groups of code-blocks and lends the coders to threads. A group runs through beginGroup,
 * add for each block, then encodeGroup, which codes all the jobs together and submits the batch
 * with the shared output buffer. Jobs hold pointers into the batch and that buffer, so the room
 * reserved at the start must suffice for the whole group. The pool hands out a coder as a lease,
 * whose end marks the slot free again.
 */
#include "cpu/block_coder.h"

#include <thread>

namespace velzo::j2k::enc::cpu {

BlockCoder::BlockCoder(const HostAllocatorCallbacks& allocator)
    : ebcot_(createBlockCoder(allocator)), batch_(allocator), output_(allocator) {}

void BlockCoder::beginGroup(Size codeblockSize, uint32_t magnitudeBitPlanes) {
  jobs_.clear();
  outputSize_ = 0;
  batch_.clear();
  batch_.reserve(kMaxGroupSize, magnitudeBitPlanes);
  output_.reserve(kMaxGroupSize * (1 + maxCodewordBytes(codeblockSize, magnitudeBitPlanes)));
}

void BlockCoder::add(uint32_t tile, const BandRecord& band, const Rect& area, Rows coefficients) {
  const uint8_t bitPlanes = band.quantization.magnitudeBitPlanes;
  CpuCodeblock& block = batch_.addCodeblock(
      {tile, band.component, band.resolution, bitPlanes, band.orientation}, area, band.volumeMask);
  // One byte stays free in front of each block's codewords. The 1 + in beginGroup's reservation
  // accounts for it, so the two must change together.
  block.outputOffset = outputSize_ + 1;
  outputSize_ = block.outputOffset + maxCodewordBytes(area.size(), bitPlanes);
  jobs_.push({.band = &band,
              .block = &block,
              .coefficients = coefficients.data,
              .stride = coefficients.stride,
              .truncations = batch_.truncations(),
              .output = output_.data()});
}

void BlockCoder::encodeGroup(CpuEncodingImageContext& imageContext) {
  for (CodeblockJob& job : jobs_) job.counterTable = imageContext.rateFeedback();
  ebcot_->encode(jobs_);
  imageContext.submit(batch_, output_.data());
}

struct BlockCoderPool::Slot {
  explicit Slot(const HostAllocatorCallbacks& allocator) : coder(allocator) {}

  BlockCoder coder;
  std::thread::id lastUser;
  std::atomic<bool> inUse = false;
};

// Takes no lock: the flag is atomic, and storing it is the last use of the slot.
void BlockCoderPool::Releaser::operator()(BlockCoder*) const noexcept { slot->inUse = false; }

BlockCoderPool::BlockCoderPool(const HostAllocatorCallbacks& allocator)
    : allocator_(allocator), slots_(allocator) {}

BlockCoderPool::~BlockCoderPool() = default;

BlockCoderPool::Lease BlockCoderPool::acquire(uint32_t threadCount) {
  const std::thread::id user = std::this_thread::get_id();
  ScopedLock lock(lock_);
  Slot* chosen = nullptr;
  for (const Owned<Slot>& slot : slots_) {
    if (slot->inUse) continue;
    // The thread's own slot wins even over one chosen earlier in the loop. Another thread's free
    // slot is taken only once threadCount slots exist; until then a new one is made.
    if (slot->lastUser == user || (!chosen && slots_.size() >= threadCount)) chosen = slot.get();
  }
  if (!chosen) chosen = slots_.emplace_back(makeOwned<Slot>(allocator_, allocator_)).get();
  chosen->lastUser = user;
  chosen->inUse = true;
  return {&chosen->coder, {chosen}};
}

}  // namespace velzo::j2k::enc::cpu
