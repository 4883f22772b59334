// A fixed set of at most 32 records, handed out lowest index first.
#pragma once

#include <atomic>
#include <bit>

#include "common/error.h"
#include "common/memory/allocator.h"
#include "common/thread/locks.h"

namespace velzo::common {

// Bit n of freeMask_ is set while records_[n] is free. The bits from size() up are never cleared,
// so a full pool shows as a lowest set bit at size(): with 3 records taken out of 3, the mask is
// 0xFFFFFFF8 and lowestFree() is 3.
template <class T>
class StaticPool {
 public:
  static constexpr size_t kMaxSize = 32;

  // Every record is a T(arguments...).
  template <class... Arguments>
  StaticPool(const char* name, const HostAllocatorCallbacks& allocator, size_t size,
             Arguments&&... arguments)
      : records_(allocator) {
    if (size > kMaxSize) {
      fail(ErrorCode::InvalidArgument, "Cannot create pool of ", name, " of size ", size, ".");
    }
    // The arguments are passed on without forwarding, because a move into the first record would
    // leave nothing for the others.
    records_.reserve(size);
    while (records_.size() < size) records_.push_back(makeOwned<T>(allocator, arguments...));
  }

  // Null when every record is taken.
  T* tryAcquire() {
    if (!hasFree()) return nullptr;
    ScopedLock lock(lock_);
    // Asked again under the lock, as another thread may have taken the last record since the first
    // test. That one only spares a full pool the lock.
    if (!hasFree()) return nullptr;
    const size_t index = lowestFree();
    freeMask_ &= ~bit(index);
    return records_[index].get();
  }

  void release(const T* record) {
    // Searched without the lock: records_ does not change after construction.
    size_t index = 0;
    while (index < size() && records_[index].get() != record) ++index;
    if (index == size()) {
      fail(ErrorCode::InvalidArgument, "Illegal object to be released from pool.");
    }
    ScopedLock lock(lock_);
    freeMask_ |= bit(index);
    released_.notifyAll();
  }

  // Reserves nothing. Another thread may take the record before the caller does, so tryAcquire can
  // still return null afterwards.
  void waitUntilAnyFree() {
    ScopedLock lock(lock_);
    released_.wait(lock, [&] { return hasFree(); });
  }

  bool hasFree() const { return lowestFree() < size(); }
  size_t size() const { return records_.size(); }
  T& operator[](size_t index) { return *records_[index]; }

 private:
  static constexpr uint32_t kAllFree = UINT32_MAX;

  static uint32_t bit(size_t index) { return uint32_t{1} << index; }
  // An empty mask gives 32, which is still not below the size of a full-sized pool.
  size_t lowestFree() const { return std::countr_zero(freeMask_.load()); }

  Vector<Owned<T>> records_;
  CriticalSection lock_;
  ConditionVariable released_;
  std::atomic<uint32_t> freeMask_ = kAllFree;  // Written under the lock, read also without it.
};

}  // namespace velzo::common
