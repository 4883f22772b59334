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
  // The queue cannot stop before the scope ends.
  explicit CallbackScope(const ImageQueue& queue) : CallbackScope(&queue, nullptr) {}
  // Nor can the image finish.
  explicit CallbackScope(const Image& image);
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
  ~CallbackScope();

  // These ask about the calling thread.
  static bool holdsUp(const ImageQueue& queue);
  static bool holdsUp(const Image& image);
  static bool holdsUpAnImageOf(const ImageQueue& queue);

 private:
  CallbackScope(const ImageQueue* queue, const Image* image);

  template <class Test>
  static bool anyScope(Test test);

  const ImageQueue* const queue_;
  const Image* const image_;
  const CallbackScope* const outer_;
};

}  // namespace velzo::j2k::enc::common
