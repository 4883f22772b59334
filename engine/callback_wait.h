// How a thread that is inside callbacks waits, so that the queues can tell when nothing else could
// end the wait, and a stop can end it.
#pragma once

#include "engine/image_queue.h"

namespace velzo::j2k::enc::common {

// While it lasts, each queue whose callbacks the thread is inside counts the thread as held, as
// long as nothing else could end the wait, and stopping that queue ends it; any change in the queue
// waited on wakes it. Take it with no lock held.
class CallbackWait {
 public:
  enum class Purpose : uint8_t { Room, Image, Lending };

  // For room in the target.
  CallbackWait(ImageQueue& target, Saturation test) : CallbackWait(target, Purpose::Room, test) {}
  // For the watched image, of the target or of another queue. While `Lending`, the thread keeps
  // working for the target's encoders, and a stop calls the watch off.
  CallbackWait(ImageQueue& target, ImageQueue::Watch& watch, Purpose purpose)
      : CallbackWait(target, purpose, {}, &watch) {}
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
    ~Leaving() { wait_.leaving_ = true; }

   private:
    CallbackWait& wait_;
  };

 private:
  friend class ImageQueue;

  CallbackWait(ImageQueue& target, Purpose purpose, Saturation test,
               ImageQueue::Watch* watch = nullptr);

  void poke(bool cancel);
  template <class Visit>
  void forEachParking(Visit visit);

  const CallbackScope* const innermost_;
  const Purpose purpose_;
  const Saturation test_;           // For room.
  ImageQueue::Watch* const watch_;  // For an image.

  std::atomic<bool> leaving_ = false;
  CallbackScope::Parking target_;  // Used when the thread is not inside the target's callbacks.

  mutable CriticalSection lock_;  // A leaf: taken under a queue's lock.
  ConditionVariable poked_;
  bool wasPoked_ = false;
  bool cancelled_ = false;
};

}  // namespace velzo::j2k::enc::common
