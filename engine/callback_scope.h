// Remembers whose callbacks a thread is inside, so that a wait that only that thread could end is
// refused, and so that a stop can end the waits that are left.
#pragma once

#include "common/namespaces.h"
#include "common/thread/locks.h"

namespace velzo::j2k::enc::common {

class CallbackWait;
class Encoder;
class Image;
class ImageQueue;

// Scopes nest: a callback may lend its thread, and so come to run further callbacks. A scope lives
// on its thread's stack; other threads read it only while that thread waits in a CallbackWait.
class CallbackScope {
 public:
  enum class Kind : uint8_t {
    Handler,   // An encoder's handler thread, for as long as it runs.
    Context,   // A callback of the context itself, such as a preprocessor released by a stop.
    Samples,   // Supplying an image's samples, which every other task of the image waits for.
    Image,     // Another callback of an unfinished image: its samples' release or its codestream.
    Delivery,  // The encoded-image callback of a finished image.
  };

  // On an encoder's handler thread, where its preprocessor runs too.
  explicit CallbackScope(const Encoder& handlerOf);
  explicit CallbackScope(ImageQueue& queue) : CallbackScope(Kind::Context, &queue, nullptr, {}) {}
  // `worker` is the encoder whose work the thread is doing, unless it is that encoder's handler.
  CallbackScope(Kind kind, const Image& image, const Encoder* worker);
  // Without a `worker`, on the queue's delivery thread.
  CallbackScope(ImageQueue& queue, const Image& delivered, const Encoder* worker)
      : CallbackScope(Kind::Delivery, &queue, &delivered, worker) {}
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
  ~CallbackScope();

  // These ask about the calling thread.
  static bool any();
  static bool holdsUp(const ImageQueue& queue);
  static bool holdsUp(const Image& image);
  static bool holdsUpAnImageOf(const ImageQueue& queue);

 private:
  friend class CallbackWait;
  friend class ImageQueue;

  // A wait's entry in one queue's list of the waits inside its callbacks.
  struct Parking {
    CallbackWait* wait = nullptr;
    ImageQueue* queue = nullptr;
    bool insideCallbacks = true;  // Else the wait is only for something of the queue.
    Parking* next = nullptr;
  };

  CallbackScope(Kind kind, ImageQueue* queue, const Image* image, const Encoder* encoder);

  static const CallbackScope* innermost();
  template <class Test>
  static bool anyScope(Test test);
  // The image that cannot finish while the scope lasts.
  const Image* unfinishedImage() const;

  const Kind kind_;
  ImageQueue* const queue_;
  const Image* const image_;
  const Encoder* const encoder_;
  const CallbackScope* const outer_;
  mutable Parking parking_;  // Used by the thread's wait, if it waits in this scope.
};

// A wait of a thread that is inside callbacks. While it lasts, each queue whose callbacks the
// thread is inside counts the thread as held, and stopping that queue ends the wait. A change in
// the queue waited on wakes it too. Take it with no lock held.
class CallbackWait {
 public:
  explicit CallbackWait(ImageQueue& target);
  CallbackWait(const CallbackWait&) = delete;
  CallbackWait& operator=(const CallbackWait&) = delete;
  ~CallbackWait();

  // Returns at once if something happened since the last call.
  void sleep();
  // A queue whose callbacks the thread is inside is being stopped.
  bool cancelled() const;

 private:
  friend class ImageQueue;

  void poke(bool cancel);
  template <class Visit>
  void forEachParking(Visit visit);

  const CallbackScope* const innermost_;
  CallbackScope::Parking target_;  // Used when the thread is not inside the target's callbacks.

  mutable CriticalSection lock_;  // A leaf: taken under a queue's lock.
  ConditionVariable poked_;
  bool wasPoked_ = false;
  bool cancelled_ = false;
};

}  // namespace velzo::j2k::enc::common
