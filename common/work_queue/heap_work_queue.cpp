/*
 * Runs pushed works in claims that several threads share. A thread first tries the current work
 * without taking the lock here, then takes the heap's top under the lock, keeps its highest claim
 * and publishes the rest as current. Whoever finishes the last claim completes the work. Threads
 * with nothing to claim sleep until a push, a wake-up, or the end of the last running part on a
 * stopped queue.
 */
#include "common/work_queue/heap_work_queue.h"

namespace velzo::common::work_queue {

// Counts a thread from before it claims until its part has returned or thrown, so that a stopped
// queue never looks drained while a part may still push more.
class HeapWorkQueue::RunningPart {
 public:
  explicit RunningPart(HeapWorkQueue& queue) : queue_(queue) { ++queue_.runningParts_; }
  RunningPart(const RunningPart&) = delete;
  RunningPart& operator=(const RunningPart&) = delete;
  ~RunningPart() {
    // The exit condition in waitForWork may have just become true, and the sleepers must look
    // again.
    if (--queue_.runningParts_ == 0 && queue_.stopped_) queue_.wakeWaiters();
  }

 private:
  HeapWorkQueue& queue_;
};

void HeapWorkQueue::push(Work& work) {
  const uint32_t claims = claimCount(work);
  ScopedLock lock(lock_);
  work.remainingClaims_ = claims;
  work.age_ = nextAge_++;

  const auto displaced = claims ? displaceCurrent({&work, claims - 1}) : std::nullopt;
  Work& waiting = displaced ? *displaced->work : work;
  // Claims count down to 0, so a work displaced with index 2 left returns to the heap with 3
  // unclaimed.
  waiting.unclaimed_ = displaced ? displaced->index + 1 : claims;
  heap_.push(waiting);

  if (claims > 1) {
    wakeUp_.notifyAll();
  } else {
    wakeUp_.notifyOne();
  }
}

bool HeapWorkQueue::runOne(bool wait, const std::atomic<bool>* cancelled) {
  while (!tryRunOne()) {
    // Work seen by the wait may be claimed by another thread first, hence the loop.
    if (!wait || !waitForWork(cancelled)) return false;
  }
  return true;
}

void HeapWorkQueue::wakeWaiters() {
  // The lock keeps this signal from falling between a waiter's check and its sleep.
  ScopedLock lock(lock_);
  wakeUp_.notifyAll();
}

void HeapWorkQueue::stop() {
  stopped_ = true;
  wakeWaiters();
}

bool HeapWorkQueue::tryRunOne() {
  const RunningPart running(*this);
  auto claim = claimCurrent();
  if (!claim) claim = claimNext();
  if (claim) run(*claim);
  return claim.has_value();
}

std::optional<HeapWorkQueue::Claim> HeapWorkQueue::claimNext() {
  ScopedLock lock(lock_);
  // Another thread may have set a current work since the unlocked try, and setCurrent requires
  // that there is none.
  if (auto claim = claimCurrent()) return claim;
  if (heap_.empty()) return std::nullopt;

  Work& work = heap_.top();
  const uint32_t highest = saturatingSub(work.unclaimed_, 1);
  // With 3 unclaimed, this thread keeps claim 2 and publishes claim 1. Others may start at once,
  // but the claim kept here holds the work unfinished until pop has unlinked it.
  if (highest > 0) setCurrent({&work, highest - 1});
  heap_.pop();
  return Claim{&work, highest};
}

void HeapWorkQueue::run(Claim claim) {
  Work& work = *claim.work;
  if (work.partCount == 0) return complete(work);

  // With 100000 parts and 65536 claims, each claim covers 2 parts: claim 49999 runs the last two,
  // and higher claims run none but still count down.
  const uint64_t partsPerClaim = ceilDiv(work.partCount, maxClaims_);
  const uint64_t first = claim.index * partsPerClaim;
  const uint64_t end = std::min<uint64_t>(first + partsPerClaim, work.partCount);
  for (uint64_t part = first; part < end; ++part) work.run(static_cast<uint32_t>(part), *this);
  if (--work.remainingClaims_ == 0) complete(work);
}

void HeapWorkQueue::complete(Work& work) {
  // Read before finish, so that afterwards the work is touched only if a callback is set.
  const auto callback = work.completionCallback;
  work.finish(*this);
  if (callback) callback(work);
}

bool HeapWorkQueue::waitForWork(const std::atomic<bool>* cancelled) {
  ScopedLock lock(lock_);
  while (heap_.empty() && !hasCurrent()) {
    // Checked only when nothing can be claimed, so a stopped queue still hands out all that is
    // queued.
    if ((cancelled && *cancelled) || (stopped_ && runningParts_ == 0)) return false;
    wakeUp_.wait(lock);
  }
  return true;
}

}  // namespace velzo::common::work_queue
