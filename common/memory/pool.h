// A named pool of reusable objects, made on demand and lent out until their lease ends.
#pragma once

#include <algorithm>

#include "common/error.h"
#include "common/memory/allocator.h"
#include "common/thread/locks.h"

namespace velzo::common {

// Any thread may acquire and release. The pool outlives its leases.
template <class T>
class Pool {
 public:
  struct Releaser {
    Pool* pool = nullptr;
    size_t slot = 0;

    void operator()(T*) const noexcept { pool->release(slot); }
  };
  using Lease = std::unique_ptr<T, Releaser>;

  Pool(const char* name, const HostAllocatorCallbacks& allocator)
      : name_(name), allocator_(allocator), slots_(allocator) {}

  // Lends the free item made first, as its last user left it, or a new T(arguments...).
  template <class... Arguments>
  Lease acquire(Arguments&&... arguments) {
    ScopedLock lock(lock_);
    while (firstFree_ < slots_.size() && !slots_[firstFree_].free) ++firstFree_;
    if (firstFree_ == slots_.size()) {
      slots_.push_back({makeOwned<T>(allocator_, std::forward<Arguments>(arguments)...)});
    }
    Slot& slot = slots_[firstFree_];
    slot.free = false;
    return Lease(slot.item.get(), {this, firstFree_++});
  }

  // Destroys the free items. One that is still lent out stays valid, and fails a strict clear.
  void clear(bool strict) {
    ScopedLock lock(lock_);
    for (size_t index = 0; index < slots_.size(); ++index) {
      Slot& slot = slots_[index];
      if (slot.free) {
        slot.item.reset();
        slot.free = false;
      } else if (slot.item && strict) {
        fail(ErrorCode::InvalidState, "Cannot clear pool because ", name_, " #", index,
             " is still referenced.");
      }
    }
    if (strict) {
      slots_.clear();
      firstFree_ = 0;
    }
  }

  const HostAllocatorCallbacks& allocator() const { return allocator_; }

 private:
  struct Slot {
    Owned<T> item;  // Null once cleared.
    bool free = false;
  };

  void release(size_t slot) noexcept {
    ScopedLock lock(lock_);
    slots_[slot].free = true;
    firstFree_ = std::min(firstFree_, slot);
  }

  const char* name_;
  HostAllocatorCallbacks allocator_;
  CriticalSection lock_;  // Guards the two fields below.
  Vector<Slot> slots_;
  size_t firstFree_ = 0;  // No free slot has a lower index.
};

}  // namespace velzo::common
