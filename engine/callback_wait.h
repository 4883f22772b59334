// How a thread that is inside callbacks waits, so that the queues can tell when nothing else could
// end the wait, and a stop can end it.
#pragma once

#include "engine/image_queue.h"

namespace velzo::j2k::enc::common {

// While it lasts, each queue whose callbacks the thread is inside counts the thread as held, and
// stopping that queue ends the wait; any change in the queue waited on wakes it. Take it with no
// lock held.
class CallbackWait {
 public:
  explicit CallbackWait(ImageQueue& target) : CallbackWait(target, nullptr) {}
  // For a thread that lends itself while it waits for the watched image: it holds nothing up, and
  // a stop calls the watch off.
  CallbackWait(ImageQueue& target, ImageQueue::Watch& lendsFor) : CallbackWait(target, &lendsFor) {}
  CallbackWait(const CallbackWait&) = delete;
  CallbackWait& operator=(const CallbackWait&) = delete;
  ~CallbackWait();

  // Returns at once if something happened since the last call.
  void sleep();
  // A queue whose callbacks the thread is inside is being stopped.
  bool cancelled() const;

  // From here on the thread no longer counts as held. Under the target's lock, so that no wait of
  // that queue is refused for a thread that has just stopped waiting.
  class Leaving {
   public:
    explicit Leaving(CallbackWait& wait) : wait_(wait) {}
    Leaving(const Leaving&) = delete;
    Leaving& operator=(const Leaving&) = delete;
    ~Leaving() { wait_.holds_ = false; }

   private:
    CallbackWait& wait_;
  };

 private:
  friend class ImageQueue;

  CallbackWait(ImageQueue& target, ImageQueue::Watch* lendsFor);

  void poke(bool cancel);
  bool holds() const { return holds_; }
  template <class Visit>
  void forEachParking(Visit visit);

  const CallbackScope* const innermost_;
  ImageQueue::Watch* const lendsFor_;
  std::atomic<bool> holds_;
  CallbackScope::Parking target_;  // Used when the thread is not inside the target's callbacks.

  mutable CriticalSection lock_;  // A leaf: taken under a queue's lock.
  ConditionVariable poked_;
  bool wasPoked_ = false;
  bool cancelled_ = false;
};

}  // namespace velzo::j2k::enc::common
