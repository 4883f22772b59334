// Commands that run in order, and only when something needs them to have run.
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
    void reach() const {
      while (!passed()) stream->runNext();
    }
  };

  explicit Stream(int device) : device_(device) {}

  void enqueue(std::function<void()> command) {
    pending_.push_back(std::move(command));
    ++submitted_;
  }

  Point end() { return {shared_from_this(), submitted_}; }
  int device() const { return device_; }

 private:
  // A command can only wait for points that were there before it, so this never re-enters itself.
  void runNext() {
    pending_.front()();
    pending_.pop_front();
    ++completed_;
  }

  int device_;
  std::deque<std::function<void()>> pending_;
  uint64_t submitted_ = 0;
  uint64_t completed_ = 0;
};

}  // namespace velzo::test::cuda_stand_in
