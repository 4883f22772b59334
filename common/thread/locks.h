// Critical sections, their guards and condition variables.
#pragma once

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "common/namespaces.h"

namespace velzo::common::thread {

// Recursive for the thread that holds it.
class CriticalSection {
 public:
  void enter() {
    mutex_.lock();
    noteEntered();
  }
  bool tryEnter() {
    if (!mutex_.try_lock()) return false;
    noteEntered();
    return true;
  }
  void leave() {
    noteLeaving();
    mutex_.unlock();
  }

#ifndef NDEBUG
  // For assertions; debug builds alone keep track of the holder.
  bool isHeldByThisThread() const {
    return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
#endif

 private:
  friend class ConditionVariable;

#ifndef NDEBUG
  void noteEntered() {
    if (depth_++ == 0) holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  void noteLeaving() {
    if (--depth_ == 0) holder_.store({}, std::memory_order_relaxed);
  }

  std::atomic<std::thread::id> holder_;
  uint32_t depth_ = 0;  // Written by the holder alone.
#else
  void noteEntered() {}
  void noteLeaving() {}
#endif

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
