// Commands that run in order, and only when they are told to.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace velzo::test::cuda_stand_in {

class Stream : public std::enable_shared_from_this<Stream> {
 public:
  // The place behind the commands that a stream had at some time. An empty one has been passed.
  struct Point {
    std::shared_ptr<Stream> stream;
    uint64_t commands = 0;

    bool passed() const { return !stream || stream->completed_ >= commands; }
  };

  explicit Stream(int device) : device_(device) {}

  void enqueue(std::function<void()> work) { append(std::move(work), {}); }
  void enqueueWait(Point awaited) {
    append([] {}, std::move(awaited));
  }

  Point end() { return {shared_from_this(), completed_ + pending_.size()}; }
  int device() const { return device_; }

  bool canRun() const { return !pending_.empty() && pending_.front().awaited.passed(); }

  // The rest is for a stream with pending commands.

  // The stream that must run for this one to get on. A command can only wait for points that were
  // there before it, so there is no cycle.
  Stream& bottleneck() { return canRun() ? *this : pending_.front().awaited.stream->bottleneck(); }

  bool isYoungerThan(const Stream& other) const {
    return pending_.front().serial > other.pending_.front().serial;
  }

  void runNext() {
    pending_.front().work();
    pending_.pop_front();
    ++completed_;
  }

 private:
  struct Command {
    std::function<void()> work;
    Point awaited;
    uint64_t serial;  // Among the commands of all streams.
  };

  void append(std::function<void()> work, Point awaited) {
    static uint64_t serial = 0;
    pending_.push_back({std::move(work), std::move(awaited), ++serial});
  }

  int device_;
  std::deque<Command> pending_;
  uint64_t completed_ = 0;
};

}  // namespace velzo::test::cuda_stand_in
