// Prioritised work, split into parts that any number of threads claim and run.
#pragma once

#include <atomic>
#include <compare>

#include "common/memory/allocator.h"
#include "common/platform/cpu_features.h"

namespace velzo::common::work_queue {

class WorkQueue;

// Smaller is more urgent. Among equals the work pushed first goes first.
struct WorkPriority {
  uint64_t imageNumber = 0;
  uint32_t step = 0;

  auto operator<=>(const WorkPriority&) const = default;
};

class Work {
 public:
  Work() = default;
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  virtual ~Work() = default;

  // Runs once for every part, from the highest index down, on any threads at once.
  virtual void run(uint32_t part, WorkQueue& queue) = 0;
  // Runs once after the last part, with no lock held. The queue is done with the work by then
  // unless it has a completion callback, so it may be pushed again or destroyed.
  virtual void finish(WorkQueue& queue) = 0;

  // Set before a push, and left alone until `finish`.
  WorkPriority priority;
  uint32_t partCount = 1;
  void (*completionCallback)(Work&) = nullptr;

 private:
  friend class WorkHeap;
  friend class HeapWorkQueue;

  std::atomic<uint32_t> remainingClaims_ = 0;
  uint32_t unclaimed_ = 0;  // While it waits in the heap.
  uint64_t age_ = 0;
  Work* firstChild_ = nullptr;
  Work* nextSibling_ = nullptr;
};

class WorkQueue {
 public:
  virtual ~WorkQueue() = default;

  // Never allocates. A work without parts may be finished at once, on the calling thread.
  virtual void push(Work& work) = 0;

  // Runs one part on the calling thread. With nothing to run it returns false: at once without
  // `wait`, else when the queue is stopped and drained or `cancelled` is found set.
  virtual bool runOne(bool wait, const std::atomic<bool>* cancelled = nullptr) = 0;

  // Makes the waiting threads look at their `cancelled` flags.
  virtual void wakeWaiters() = 0;

  // What is queued, and whatever that pushes, still runs.
  virtual void stop() = 0;
};

// The variant with the widest compare-exchange that the processor has.
Owned<WorkQueue> createWorkQueue(const HostAllocatorCallbacks& allocator,
                                 const CpuFeatures& features = cpuFeatures());

}  // namespace velzo::common::work_queue
