// Remembers whose callbacks a thread is inside, so that a wait that only the waiting threads could
// end is refused, and so that a stop can end the waits that are left.
#pragma once

#include "common/namespaces.h"

namespace velzo::j2k::enc::common {

class CallbackWait;
class Encoder;
class Image;
class ImageQueue;

// Scopes nest: a callback may lend its thread, and so come to run further callbacks. A scope lives
// on its thread's stack and does not change; other threads read it only while that thread is
// registered in a CallbackWait (engine/callback_wait.h).
class CallbackScope {
 public:
  enum class Kind : uint8_t {
    Handler,   // An encoder's handler thread, for as long as it runs.
    Context,   // A callback of the context itself, such as a preprocessor released by a stop.
    Samples,   // Supplying an image's samples, which every other task of the image waits for.
    Image,     // Another callback of an unfinished image: its samples' release or its codestream.
    Delivery,  // The encoded-image callback of a finished image.
  };

  // Marks a thread that a caller lends to the CPU encoders, as long as it lasts.
  class Lending {
   public:
    Lending();
    Lending(const Lending&) = delete;
    Lending& operator=(const Lending&) = delete;
    ~Lending();
  };

  // On an encoder's handler thread, where its preprocessor runs too.
  explicit CallbackScope(const Encoder& handlerOf);
  explicit CallbackScope(ImageQueue& queue) : CallbackScope(Kind::Context, &queue, nullptr, {}) {}
  // `workingFor` is the encoder whose work the thread is doing, on a thread of its pool or on one
  // lent to it; null on an encoder's handler thread and on the queue's delivery thread.
  CallbackScope(Kind kind, const Image& image, const Encoder* workingFor);
  CallbackScope(ImageQueue& queue, const Image& delivered, const Encoder* workingFor)
      : CallbackScope(Kind::Delivery, &queue, &delivered, workingFor) {}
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
  friend class WaitJudge;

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
  const bool lent_;  // A caller lent the thread: it is none of `encoder_`'s own.
  const CallbackScope* const outer_;
};

}  // namespace velzo::j2k::enc::common
