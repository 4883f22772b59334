#include "engine/callback_scope.h"

#include "engine/image.h"

namespace velzo::j2k::enc::common {
namespace {

thread_local const CallbackScope* innermost = nullptr;

}  // namespace

CallbackScope::CallbackScope(const Image& image)
    : CallbackScope(image.queue_, &image, Holding::Encoding) {}

CallbackScope::CallbackScope(const ImageQueue* queue, const Image* image, Holding holding)
    : queue_(queue), image_(image), holding_(holding), outer_(std::exchange(innermost, this)) {}

CallbackScope::~CallbackScope() { innermost = outer_; }

template <class Test>
bool CallbackScope::anyScope(Test test) {
  const CallbackScope* scope = innermost;
  while (scope && !test(*scope)) scope = scope->outer_;
  return scope != nullptr;
}

bool CallbackScope::holdsUp(const ImageQueue& queue) {
  return anyScope([&](const CallbackScope& scope) { return scope.queue_ == &queue; });
}

bool CallbackScope::holdsUp(const Image& image) {
  return anyScope([&](const CallbackScope& scope) { return scope.image_ == &image; });
}

bool CallbackScope::holdsUpAnImageOf(const ImageQueue& queue) {
  return anyScope(
      [&](const CallbackScope& scope) { return scope.queue_ == &queue && scope.image_; });
}

bool CallbackScope::holdsUpEncodingFor(const ImageQueue& queue) {
  return anyScope([&](const CallbackScope& scope) {
    return scope.queue_ == &queue && scope.holding_ == Holding::Encoding;
  });
}

}  // namespace velzo::j2k::enc::common
