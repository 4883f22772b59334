// Remembers whose callbacks a thread is inside, so that a call that would wait for that very thread
// can be refused.
#pragma once

#include "common/namespaces.h"

namespace velzo::j2k::enc::common {

class Image;
class ImageQueue;

// Scopes nest: a callback may lend its thread, and so come to run further callbacks.
class CallbackScope {
 public:
  // What else waits for the thread while it is inside the scope.
  enum class Holding : uint8_t {
    Encoding,  // The work queued behind it on its encoder.
    Delivery,  // The images still to be delivered, as it is the queue's delivery thread.
  };

  // The queue cannot stop before the scope ends.
  explicit CallbackScope(const ImageQueue& queue, Holding holding = Holding::Encoding)
      : CallbackScope(&queue, nullptr, holding) {}
  // Nor can the image finish.
  explicit CallbackScope(const Image& image);
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
  ~CallbackScope();

  // These ask about the calling thread.
  static bool holdsUp(const ImageQueue& queue);
  static bool holdsUp(const Image& image);
  static bool holdsUpAnImageOf(const ImageQueue& queue);
  static bool holdsUpEncodingFor(const ImageQueue& queue);

 private:
  CallbackScope(const ImageQueue* queue, const Image* image, Holding holding);

  template <class Test>
  static bool anyScope(Test test);

  const ImageQueue* const queue_;
  const Image* const image_;
  const Holding holding_;
  const CallbackScope* const outer_;
};

}  // namespace velzo::j2k::enc::common
