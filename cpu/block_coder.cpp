#include "cpu/block_coder.h"

#include <thread>

namespace velzo::j2k::enc::cpu {

struct BlockCoderPool::Slot {
  explicit Slot(const HostAllocatorCallbacks& allocator) : coder(allocator) {}

  BlockCoder coder;
  std::thread::id lastUser;
  std::atomic<bool> inUse = false;
};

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
    if (slot->lastUser == user || (!chosen && slots_.size() >= threadCount)) chosen = slot.get();
  }
  if (!chosen) chosen = slots_.emplace_back(makeOwned<Slot>(allocator_, allocator_)).get();
  chosen->lastUser = user;
  chosen->inUse = true;
  return {&chosen->coder, {chosen}};
}

}  // namespace velzo::j2k::enc::cpu
