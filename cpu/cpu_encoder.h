// The encoder that runs image tasks on a pool of the host's threads.
#pragma once

#include "common/memory/static_pool.h"
#include "common/work_queue/thread_pool.h"
#include "cpu/block_coder.h"
#include "cpu/image_context.h"
#include "engine/encoder.h"

namespace velzo::j2k::enc::cpu {

class EncodingContext;

// Any thread may lend itself by running `workQueue()`, also when the pool has no threads.
class CpuEncoder final : public Encoder, public WorkQueueCoder {
 public:
  // At most `imageLimit` tasks are in flight. The pool outlives the encoder.
  CpuEncoder(const EncoderEnvironment& environment, CpuImageContextPool& imageContexts,
             uint32_t imageLimit);
  ~CpuEncoder() override;

  // Before `start`. By default every logical processor gets a thread, and none is pinned.
  void setThreadCount(uint32_t count) { threadCount_ = count; }
  void setThreadAffinity(uint64_t mask) { threadAffinities_.assign(1, mask); }
  uint32_t workerThreads() const override { return threadCount_; }
  bool takesLentThreads() const override { return true; }
  uint32_t cacheLineSize() const { return cacheLineSize_; }

  void start() override;
  void stop() override;

  BlockCoderPool::Lease acquireBlockCoder() { return blockCoders_.acquire(threadCount_); }
  // The end of a task's work graph. Frees the context for the next task.
  void taskFinished(EncodingContext& context);

 private:
  void run() override;
  bool tasksOutliveRun() const override { return true; }
  void startTask(ImageTask& task);

  const uint32_t cacheLineSize_;
  uint32_t threadCount_;
  bool stopped_ = false;
  NamedBuffer<uint64_t> threadAffinities_;
  CpuImageContextPool& imageContexts_;
  BlockCoderPool blockCoders_;
  StaticPool<EncodingContext> encodingContexts_;
};

}  // namespace velzo::j2k::enc::cpu
