// An image and an encoder with nothing behind them, for driving the queue and tier 2 by hand.
#pragma once

#include <functional>

#include "engine/encoder.h"

namespace velzo::test {

using j2k::enc::common::Encoder;
using j2k::enc::common::Image;
using j2k::enc::common::ImagePools;
using j2k::enc::common::ImageQueue;

class TestImage final : public Image {
 public:
  explicit TestImage(ImagePools& pools) : Image(pools, velzo::common::ObjectLogger(nullptr)) {}

  int destructions = 0;

 private:
  void destroy() noexcept override { ++destructions; }
};

// Its handler thread runs the loop, if it has one; a test may take tasks itself.
class TestEncoder final : public Encoder {
 public:
  using Loop = std::function<void(TestEncoder&)>;

  explicit TestEncoder(ImageQueue& queue, Loop loop = {}, bool hasWorkers = false)
      : Encoder({queue}), loop_(std::move(loop)), hasWorkers_(hasWorkers) {}

  using Encoder::setCapacity;
  // Threads that it claims to run its work on, as the queue's judge of waits counts them.
  void setWorkerThreads(uint32_t count) { workerThreads_ = count; }
  uint32_t workerThreads() const override { return workerThreads_; }

 private:
  void run() override {
    if (loop_) loop_(*this);
  }
  bool tasksOutliveRun() const override { return hasWorkers_; }

  Loop loop_;
  bool hasWorkers_;
  uint32_t workerThreads_ = 0;
};

}  // namespace velzo::test
