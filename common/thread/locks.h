// Critical sections, their guards and condition variables.
#pragma once

#include <pthread.h>

#include <mutex>

#include "common/namespaces.h"

namespace velzo::common::thread {

// Recursive for the thread that holds it.
class CriticalSection {
 public:
  void enter() { mutex_.lock(); }
  bool tryEnter() { return mutex_.try_lock(); }
  void leave() { mutex_.unlock(); }

 private:
  friend class ConditionVariable;

  std::recursive_mutex mutex_;
};

class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& section) : section_(section) { acquire(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  ~ScopedLock() { release(); }

  void acquire() {
    section_.enter();
    held_ = true;
  }
  void release() {
    if (held_) section_.leave();
    held_ = false;
  }

 private:
  friend class ConditionVariable;

  CriticalSection& section_;
  bool held_ = false;
};

// Leaves a held lock for the length of a scope.
class ScopedUnlock {
 public:
  explicit ScopedUnlock(ScopedLock& lock) : lock_(lock) { lock_.release(); }
  ScopedUnlock(const ScopedUnlock&) = delete;
  ScopedUnlock& operator=(const ScopedUnlock&) = delete;
  ~ScopedUnlock() { lock_.acquire(); }

 private:
  ScopedLock& lock_;
};

class ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;
  ~ConditionVariable() { pthread_cond_destroy(&condition_); }

  void notifyOne() { pthread_cond_signal(&condition_); }
  void notifyAll() { pthread_cond_broadcast(&condition_); }

  // The caller has entered the section exactly once. May wake for no reason.
  void wait(ScopedLock& lock);

  template <class Predicate>
  void wait(ScopedLock& lock, Predicate done) {
    while (!done()) wait(lock);
  }

 private:
  pthread_cond_t condition_ = PTHREAD_COND_INITIALIZER;
};

}  // namespace velzo::common::thread
