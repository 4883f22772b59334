// What the three work queues share: the heap, the sleeping and the running of parts. They differ
// in how threads claim the parts of the current work, the one last taken from the heap.
#pragma once

#include <optional>

#include "common/thread/locks.h"
#include "common/work_queue/work_heap.h"

namespace velzo::common::work_queue {

class HeapWorkQueue : public WorkQueue {
 public:
  void push(Work& work) override;
  bool runOne(bool wait, const std::atomic<bool>* cancelled) final;
  void wakeWaiters() final;
  void stop() final;

 protected:
  // The right to run one part, or a run of parts when the work has more than there are claims.
  struct Claim {
    Work* work;
    uint32_t index;
  };

  explicit HeapWorkQueue(uint32_t maxClaims) : maxClaims_(maxClaims) {}

  // Takes the highest claim that the current work has left. Called with or without the lock.
  virtual std::optional<Claim> claimCurrent() = 0;

  // The rest are called under the lock.
  virtual bool hasCurrent() = 0;
  // There is no current work.
  virtual void setCurrent(Claim highest) = 0;
  // May make a newly pushed work current in place of a less urgent one, and return what that one
  // had left.
  virtual std::optional<Claim> displaceCurrent(Claim) { return std::nullopt; }

  void complete(Work& work);

  CriticalSection lock_;

 private:
  class RunningPart;

  uint32_t claimCount(const Work& work) const { return std::min(work.partCount, maxClaims_); }
  bool tryRunOne();
  std::optional<Claim> claimNext();
  void run(Claim claim);
  bool waitForWork(const std::atomic<bool>* cancelled);

  const uint32_t maxClaims_;
  WorkHeap heap_;  // Guarded by the lock, like the age.
  uint64_t nextAge_ = 0;
  ConditionVariable wakeUp_;
  std::atomic<uint32_t> runningParts_ = 0;
  std::atomic<bool> stopped_ = false;
};

}  // namespace velzo::common::work_queue
