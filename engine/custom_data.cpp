/*
 * Frames the caller's bytes with a guard word on either side and checks both whenever the block is
 * handed out. For 100 bytes the block has 116: a guard at 0, the data at 8 and the second guard at
 * 108. Methods call each other with `lock_` held, so it has to be reentrant.
 */
#include "engine/custom_data.h"

#include <cstring>

#include "common/error.h"

namespace velzo::common {
namespace {

constexpr size_t kGuardSize = sizeof(uint64_t);
constexpr size_t kBlockAlignment = 256;
constexpr uint64_t kGuardPattern = 0xC3A5'5A3C'96E1'1E69;

// Mixing in the address makes each guard fit its own place only: a guard copied from elsewhere
// does not match.
uint64_t guardValue(const uint8_t* place) {
  return reinterpret_cast<uintptr_t>(place) ^ kGuardPattern;
}

// The guard behind the caller's bytes is as unaligned as their size.
void writeGuard(uint8_t* place) {
  const uint64_t value = guardValue(place);
  std::memcpy(place, &value, kGuardSize);
}

bool guardIsIntact(const uint8_t* place) {
  const uint64_t value = guardValue(place);
  return std::memcmp(place, &value, kGuardSize) == 0;
}

}  // namespace

void* CustomData::allocate(size_t size) {
  ScopedLock lock(lock_);
  if (size != size_) {
    // Clears the fields before allocating, so a throw leaves no block. The sum saturates, as a
    // wrapped one would yield a block too small for its guards.
    release();
    block_ = static_cast<uint8_t*>(AlignedHostAllocator::allocate(
        allocator_, saturatingAdd(size, 2 * kGuardSize), kBlockAlignment));
    size_ = size;
    writeGuard(block_);
    writeGuard(block_ + kGuardSize + size_);
  }
  return view().data;
}

void CustomData::check() const {
  ScopedLock lock(lock_);
  if (!block_ || (guardIsIntact(block_) && guardIsIntact(block_ + kGuardSize + size_))) return;
  fail(ErrorCode::InvalidState,
       "Custom data are invalid. Writing outside of allocated data was detected.");
}

CustomData::View CustomData::view() const {
  ScopedLock lock(lock_);
  check();
  return {size_ ? block_ + kGuardSize : nullptr, size_};
}

size_t CustomData::size() const {
  ScopedLock lock(lock_);
  return size_;
}

// Needs the old `size_` to find the rear guard, so that is reset last.
void CustomData::release() noexcept {
  if (!block_) return;
  std::memset(block_, 0, kGuardSize);
  std::memset(block_ + kGuardSize + size_, 0, kGuardSize);
  AlignedHostAllocator::deallocate(allocator_, std::exchange(block_, nullptr));
  size_ = 0;
}

}  // namespace velzo::common
