/*
 * Keeps a set of threads that each run claims from one queue until it is stopped and drained. The
 * queue must be stopped before the threads are joined, because an idle thread sleeps inside
 * runOne. The pool can grow but not shrink; only stopping or destroying it removes threads.
 */
#include "common/work_queue/thread_pool.h"

#include "common/error.h"
#include "common/platform/topology.h"

namespace velzo::common::work_queue {

// Keeps references to the queue and logger and the bare name pointers, so all of them must outlive
// the pool.
WorkQueueThreadPool::WorkQueueThreadPool(const HostAllocatorCallbacks& allocator, WorkQueue& queue,
                                         const Logger& logger, const char* ownerName,
                                         const char* threadName)
    : allocator_(allocator),
      queue_(queue),
      logger_(logger),
      ownerName_(ownerName),
      threadName_(threadName),
      threads_(allocator) {}

WorkQueueThreadPool::~WorkQueueThreadPool() {
  queue_.stop();
  joinAll();
}

void WorkQueueThreadPool::start(uint32_t count, std::span<const uint64_t> affinityMasks) {
  warnAboutThreadCount(count);
  logger_.info("Starting ", count, " ", threadName_, "s for ", ownerName_, ".");
  // Comes before the masks, since affinity can be set only on a started thread.
  resize(count);

  if (affinityMasks.empty()) return;
  const bool shared = affinityMasks.size() == 1;
  // Four threads accept one mask or four; two masks fail here, with the threads already running.
  if (!shared && affinityMasks.size() != count) {
    fail(ErrorCode::InvalidArgument,
         "Number of thread affinity should be 1 or equal to number of threads.");
  }
  for (uint32_t index = 0; index < count; ++index) {
    setThreadAffinity(index, affinityMasks[shared ? 0 : index]);
  }
}

void WorkQueueThreadPool::stop() {
  // HeapWorkQueue never clears its stopped flag, so threads added after this leave once the queue
  // is drained.
  queue_.stop();
  logger_.debug("Waiting for ", size(), " ", threadName_, "s to finish.");
  joinAll();
  logger_.info("Stopped ", ownerName_, ".");
}

void WorkQueueThreadPool::resize(uint32_t count) {
  if (count < size()) fail(ErrorCode::Unsupported, "TODO: implement decreasing number of threads");
  // Reserved before any thread starts: if push_back threw for lack of memory, unwinding would join
  // a thread whose queue has not been stopped.
  threads_.reserve(count);
  while (size() < count) {
    auto thread = makeOwned<Thread>(allocator_, [this] { threadMain(); });
    // A thread that fails to start throws before it is added, so size() counts only started ones.
    thread->start();
    threads_.push_back(std::move(thread));
  }
}

void WorkQueueThreadPool::setThreadAffinity(uint32_t index, uint64_t mask) {
  if (index >= size()) fail(ErrorCode::InvalidArgument, "Thread index out-of-range.");
  threads_[index]->setAffinity(mask);
}

// Destroying a thread joins it.
void WorkQueueThreadPool::joinAll() noexcept { threads_.clear(); }

void WorkQueueThreadPool::warnAboutThreadCount(uint32_t count) const {
  // At most one warning is given, the core count first: 12 threads draw this one on 4 cores, and
  // the one below on 16.
  if (const uint32_t cores = getSystemInfo(); count > cores) {
    logger_.warning("More ", threadName_, "s (", count, ") than the number of available cores (",
                    cores, ") were configured to ", ownerName_, ". Using more ", threadName_,
                    "s will not improve the performance.");
  } else if (count > kAdvisedThreads) {
    logger_.warning("Too many (", count, ") ", threadName_,
                    "s were configured to single instance of ", ownerName_, ". When more than ",
                    kAdvisedThreads, " ", threadName_, "s are configured to single instance of ",
                    ownerName_, " it will degrade the performance",
                    " because too many thread synchronization/contention will occur.");
  }
}

// Exceptions end here, as Thread requires of its procedure. One that escapes from a work ends this
// thread alone; the others go on, and no replacement is started.
void WorkQueueThreadPool::threadMain() noexcept {
  logger_.debug("Started ", threadName_, ".");
  try {
    // Each call runs one claim or sleeps until there is one; false means that the queue has been
    // stopped and drained.
    while (queue_.runOne(/*wait=*/true)) {
    }
    logger_.debug("Exited ", threadName_, ".");
  } catch (const Exception& error) {
    logger_.error("Exited ", threadName_, " with error: ", error.message());
  } catch (...) {
    logger_.error("Exited ", threadName_, " with unknown error.");
  }
}

}  // namespace velzo::common::work_queue
