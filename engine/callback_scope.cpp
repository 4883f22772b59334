/*
 * Keeps, for each thread, a linked stack of the callbacks it is inside, threaded through the scope
 * objects themselves. Constructing a scope pushes it, destroying it pops it, and the static
 * queries walk from the innermost scope outwards. The stack head and the count of lendings are
 * thread-local, so these steps take no lock.
 */
#include "engine/callback_scope.h"

#include "engine/encoder.h"

namespace velzo::j2k::enc::common {
namespace {

thread_local const CallbackScope* innermostScope = nullptr;
thread_local uint32_t lendings = 0;

}  // namespace

// A count and not a flag, so that the end of a nested lending leaves the outer one in force.
// Scopes copy the answer when they open, so later lendings do not alter them.
CallbackScope::Lending::Lending() { ++lendings; }

CallbackScope::Lending::~Lending() { --lendings; }

CallbackScope::CallbackScope(const Encoder& handlerOf)
    : CallbackScope(Kind::Handler, &handlerOf.queue(), nullptr, &handlerOf) {}

CallbackScope::CallbackScope(Kind kind, const Image& image, const Encoder* workingFor)
    : CallbackScope(kind, image.queue_, &image, workingFor) {}

CallbackScope::CallbackScope(Kind kind, ImageQueue* queue, const Image* image,
                             const Encoder* encoder)
    : kind_(kind),
      queue_(queue),
      image_(image),
      encoder_(encoder),
      lent_(lendings != 0),
      outer_(std::exchange(innermostScope, this)) {}

// Restores the head blindly, so scopes must end in the reverse order of their creation, on the
// thread that made them.
CallbackScope::~CallbackScope() { innermostScope = outer_; }

const CallbackScope* CallbackScope::innermost() { return innermostScope; }

bool CallbackScope::any() { return innermostScope != nullptr; }

template <class Test>
bool CallbackScope::anyScope(Test test) {
  const CallbackScope* scope = innermostScope;
  while (scope && !test(*scope)) scope = scope->outer_;
  return scope != nullptr;
}

// A Delivery scope has an image too, but that one is already finished, so it yields null here.
const Image* CallbackScope::unfinishedImage() const {
  return kind_ == Kind::Samples || kind_ == Kind::Image ? image_ : nullptr;
}

bool CallbackScope::holdsUp(const ImageQueue& queue) {
  return anyScope([&](const CallbackScope& scope) { return scope.queue_ == &queue; });
}

bool CallbackScope::holdsUp(const Image& image) {
  return anyScope([&](const CallbackScope& scope) { return scope.unfinishedImage() == &image; });
}

bool CallbackScope::holdsUpAnImageOf(const ImageQueue& queue) {
  // Both conditions must hold for the same scope.
  return anyScope([&](const CallbackScope& scope) {
    return scope.queue_ == &queue && scope.unfinishedImage();
  });
}

}  // namespace velzo::j2k::enc::common
