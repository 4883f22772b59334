#include "engine/callback_wait.h"

namespace velzo::j2k::enc::common {

CallbackWait::CallbackWait(ImageQueue& target, Purpose purpose, Saturation test,
                           ImageQueue::Watch* watch)
    : innermost_(CallbackScope::innermost()), purpose_(purpose), test_(test), watch_(watch) {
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
  if (cancel && purpose_ == Purpose::Lending) watch_->callOff();
}

}  // namespace velzo::j2k::enc::common
