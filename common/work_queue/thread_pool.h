// A work queue together with the named threads that drain it.
#pragma once

#include <span>

#include "common/logger.h"
#include "common/thread/thread.h"
#include "common/work_queue/work_queue.h"

namespace velzo::common::work_queue {

// More in one pool draw a warning.
inline constexpr uint32_t kAdvisedThreads = 8;

// Used by its owner's thread only. Destroying it stops the queue and joins the threads.
class WorkQueueThreadPool {
 public:
  WorkQueueThreadPool(const HostAllocatorCallbacks& allocator, WorkQueue& queue,
                      const Logger& logger, const char* ownerName, const char* threadName);
  ~WorkQueueThreadPool();

  // Takes no affinity mask, one for all threads, or one for each.
  void start(uint32_t count, std::span<const uint64_t> affinityMasks = {});
  // Lets the threads finish what is queued, and joins them.
  void stop();
  void resize(uint32_t count);
  void setThreadAffinity(uint32_t index, uint64_t mask);

  uint32_t size() const { return static_cast<uint32_t>(threads_.size()); }

 private:
  void joinAll() noexcept;
  void warnAboutThreadCount(uint32_t count) const;
  void threadMain() noexcept;

  HostAllocatorCallbacks allocator_;
  WorkQueue& queue_;
  const Logger& logger_;
  const char* ownerName_;
  const char* threadName_;
  Vector<Owned<Thread>> threads_;
};

class WorkQueueCoder {
 public:
  // The logger outlives the coder.
  WorkQueueCoder(const HostAllocatorCallbacks& allocator, const Logger& logger,
                 const char* ownerName, const char* threadName)
      : queue_(createWorkQueue(allocator)),
        threadPool_(allocator, *queue_, logger, ownerName, threadName) {}

  WorkQueue& workQueue() { return *queue_; }
  WorkQueueThreadPool& threadPool() { return threadPool_; }

 private:
  Owned<WorkQueue> queue_;
  WorkQueueThreadPool threadPool_;
};

}  // namespace velzo::common::work_queue
