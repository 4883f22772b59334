#include "engine/callback_scope.h"

#include "engine/encoder.h"

namespace velzo::j2k::enc::common {
namespace {

thread_local const CallbackScope* innermostScope = nullptr;

}  // namespace

CallbackScope::CallbackScope(const Encoder& handlerOf)
    : CallbackScope(Kind::Handler, &handlerOf.queue(), nullptr, &handlerOf) {}

CallbackScope::CallbackScope(Kind kind, const Image& image, const Encoder* worker)
    : CallbackScope(kind, image.queue_, &image, worker) {}

CallbackScope::CallbackScope(Kind kind, ImageQueue* queue, const Image* image,
                             const Encoder* encoder)
    : kind_(kind),
      queue_(queue),
      image_(image),
      encoder_(encoder),
      outer_(std::exchange(innermostScope, this)),
      parking_{.queue = queue} {}

CallbackScope::~CallbackScope() { innermostScope = outer_; }

const CallbackScope* CallbackScope::innermost() { return innermostScope; }

bool CallbackScope::any() { return innermostScope != nullptr; }

template <class Test>
bool CallbackScope::anyScope(Test test) {
  const CallbackScope* scope = innermostScope;
  while (scope && !test(*scope)) scope = scope->outer_;
  return scope != nullptr;
}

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
  return anyScope([&](const CallbackScope& scope) {
    return scope.queue_ == &queue && scope.unfinishedImage();
  });
}

// ---- Waiting ----

CallbackWait::CallbackWait(ImageQueue& target) : innermost_(CallbackScope::innermost()) {
  target_.queue = &target;
  target_.insideCallbacks = false;
  forEachParking([&](CallbackScope::Parking& parking) {
    parking.wait = this;
    parking.queue->park(parking);
  });
}

CallbackWait::~CallbackWait() {
  forEachParking([](CallbackScope::Parking& parking) { parking.queue->unpark(parking); });
}

// One entry for each queue: that of the innermost scope that has it, else the target's own.
template <class Visit>
void CallbackWait::forEachParking(Visit visit) {
  auto seenInside = [&](const ImageQueue* queue, const CallbackScope* until) {
    for (const CallbackScope* scope = innermost_; scope != until; scope = scope->outer_) {
      if (scope->queue_ == queue) return true;
    }
    return false;
  };
  for (const CallbackScope* scope = innermost_; scope; scope = scope->outer_) {
    if (scope->queue_ && !seenInside(scope->queue_, scope)) {
      visit(scope->parking_);
    }
  }
  if (!seenInside(target_.queue, nullptr)) visit(target_);
}

void CallbackWait::sleep() {
  ScopedLock lock(lock_);
  poked_.wait(lock, [&] { return wasPoked_; });
  wasPoked_ = false;
}

bool CallbackWait::cancelled() const {
  ScopedLock lock(lock_);
  return cancelled_;
}

void CallbackWait::poke(bool cancel) {
  ScopedLock lock(lock_);
  wasPoked_ = true;
  cancelled_ |= cancel;
  poked_.notifyAll();
}

}  // namespace velzo::j2k::enc::common
