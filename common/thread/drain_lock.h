// A lock for many readers or one writer. A waiting writer holds off new readers.
#pragma once

#include "common/thread/locks.h"

namespace velzo::common::thread {

class DrainLock {
 public:
  void lockShared();
  void unlockShared();
  void lockExclusive();
  void unlockExclusive() { gate_.leave(); }

 private:
  CriticalSection gate_;  // Held by the writer throughout, and by each reader as it enters.
  CriticalSection countLock_;
  ConditionVariable drained_;
  int32_t readers_ = 0;  // Guarded by countLock_.
};

template <void (DrainLock::*Lock)(), void (DrainLock::*Unlock)()>
class DrainLockGuard {
 public:
  explicit DrainLockGuard(DrainLock& lock) : lock_(lock) { (lock_.*Lock)(); }
  DrainLockGuard(const DrainLockGuard&) = delete;
  DrainLockGuard& operator=(const DrainLockGuard&) = delete;
  ~DrainLockGuard() { (lock_.*Unlock)(); }

 private:
  DrainLock& lock_;
};

using ScopedSharedLock = DrainLockGuard<&DrainLock::lockShared, &DrainLock::unlockShared>;
using ScopedExclusiveLock = DrainLockGuard<&DrainLock::lockExclusive, &DrainLock::unlockExclusive>;

}  // namespace velzo::common::thread
