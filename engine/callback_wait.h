// How a thread that is inside callbacks blocks: registered with every context whose callbacks it is
// inside and with the one that it waits on, so that the judge of that one can refuse a wait that
// nothing but the waiting threads could end (engine/wait_judge.h), and so that a stop of any of
// them ends it.
#pragma once

#include <array>

#include "engine/image_queue.h"

namespace velzo::j2k::enc::common {

// Take one with no lock held; it is registered from then until it ends, and at the latest until it
// is destroyed. Only the thread that owns it links and unlinks its registrations, each under its
// queue's lock.
class CallbackWait {
 public:
  enum class Purpose : uint8_t {
    Room,     // For room in the target.
    Image,    // For an image of the target to be finished.
    Encoded,  // For an image that the target passes on.
    Work,     // Working for the target's encoders: until the watched image is over, or for good.
  };

  CallbackWait(ImageQueue& target, Saturation test)
      : CallbackWait(target, Purpose::Room, test, nullptr, nullptr) {}
  explicit CallbackWait(ImageQueue::Watch& watch)
      : CallbackWait(watch.queue_, Purpose::Image, {}, &watch, nullptr) {}
  explicit CallbackWait(ImageQueue& target)
      : CallbackWait(target, Purpose::Encoded, {}, nullptr, nullptr) {}
  // A call-off wakes the threads that sleep on `lendsTo`, and calls the watch off.
  CallbackWait(ImageQueue& target, WorkQueue& lendsTo, ImageQueue::Watch* watch)
      : CallbackWait(target, Purpose::Work, {}, watch, &lendsTo) {}
  CallbackWait(const CallbackWait&) = delete;
  CallbackWait& operator=(const CallbackWait&) = delete;
  ~CallbackWait();

  // Set once a stop of a queue that the wait is registered with has begun.
  const std::atomic<bool>& calledOff() const { return calledOff_; }
  // Which context that was, as the wait's failure names it: "whose callback waits" or "that it
  // waits on".
  const char* stoppedContext() const;
  // Fails with what the wait was for and why it cannot go on.
  template <class... What>
  [[noreturn]] void failCalledOff(const What&... what) const {
    failStopped(what..., " any longer");
  }
  // Fails with what the thread cannot do, and which context is being stopped.
  template <class... What>
  [[noreturn]] void failStopped(const What&... what) const {
    fail(ErrorCode::InvalidState, what..., ", because the encoder context ", stoppedContext(),
         " is being stopped.");
  }

 private:
  friend class ImageQueue;
  friend class WaitJudge;

  // The most queues that one wait registers with: the one waited on, and each whose callbacks the
  // thread is inside.
  static constexpr size_t kMaxRegistrations = 8;

  CallbackWait(ImageQueue& target, Purpose purpose, Saturation test, ImageQueue::Watch* watch,
               WorkQueue* lendsTo);

  WaitRegistration& target() { return registrations_[0]; }
  void withdraw() noexcept;
  std::span<WaitRegistration> registrations() {
    return std::span(registrations_).first(registrationCount_);
  }

  // Returns once woken, or at once if it was woken since the last call.
  void sleep();
  void wake();
  // By a stop, under the lock of the queue that is being stopped: one whose callbacks the thread
  // is inside, or else the one waited on.
  void callOff(bool insideCallbacks);

  const CallbackScope* const innermost_;
  const Purpose purpose_;
  const Saturation test_;           // For room.
  ImageQueue::Watch* const watch_;  // For an image, or lending until it is over.
  WorkQueue* const lendsTo_;        // While lending.
  std::array<WaitRegistration, kMaxRegistrations> registrations_{};  // The target's first.
  size_t registrationCount_ = 0;
  std::atomic<bool> calledOff_ = false;
  std::atomic<bool> calledOffInside_ = false;  // By a queue whose callbacks the thread is inside.

  CriticalSection lock_;  // A leaf: it guards `woken_` alone.
  ConditionVariable wakeUp_;
  bool woken_ = false;
};

}  // namespace velzo::j2k::enc::common
