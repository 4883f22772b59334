// The nodes of a task's work graph. A work is pushed once all that it depends on has finished.
#pragma once

#include <algorithm>
#include <array>

#include "common/text.h"
#include "common/work_queue/work_queue.h"

namespace velzo::j2k::enc::cpu {

class EncodingContext;

// Works are armed again and again by the one thread that schedules a strip, and live as long as
// their context. Whatever fails, fails the image, and the graph still drains.
class Work : public work_queue::Work {
 public:
  // Makes `work` wait for this one, which must not have been pushed yet.
  void addFollower(Work& work);

  void addDependency() { pendingDependencies_.fetch_add(1, std::memory_order_relaxed); }
  // The last one pushes the work.
  void releaseDependency();
  void push();

  virtual void describe(BufferStream& text) const = 0;

 protected:
  static constexpr uint32_t kMaxFollowers = 6;

  // A work with several followers names its class for the error of one too many.
  explicit Work(EncodingContext& context, uint32_t followerLimit = 1, const char* name = nullptr)
      : context_(context), followerLimit_(followerLimit), name_(name) {}

  // Not called once the image has failed.
  virtual void runPart(uint32_t) {}
  // Releases the followers, after which another thread may arm the work again.
  void finish(WorkQueue& queue) override;

  // Sets the step, and a number of parts that suits a pass over so many coefficients.
  void arm(uint32_t step, uint64_t coefficients, uint32_t maxParts);
  // Where a part's even share of `count` items begins.
  template <class T>
  T shareBegin(uint32_t part, T count) const {
    return count / partCount * part + std::min<T>(count % partCount, part);
  }

  void describeStep(BufferStream& text) const;

  EncodingContext& context_;

 private:
  void run(uint32_t part, WorkQueue& queue) final;

  std::atomic<uint32_t> pendingDependencies_ = 0;
  std::array<Work*, kMaxFollowers> followers_{};
  uint32_t followerCount_ = 0;
  const uint32_t followerLimit_;
  const char* const name_;
};

}  // namespace velzo::j2k::enc::cpu
