/*
 * Ties a blocking thread to the queues concerned for the length of one wait. The constructor
 * gathers one registration for each distinct queue and enrols them; withdraw undoes this, from the
 * destructor or after a failed construction. In between the owner may sleep on `woken_`, and other
 * threads end that sleep through wake or callOff.
 */
#include "engine/callback_wait.h"

#include <algorithm>

namespace velzo::j2k::enc::common {

// One registration for each queue: the target's, then those of the scopes, innermost first.
CallbackWait::CallbackWait(ImageQueue& target, Purpose purpose, Saturation test,
                           ImageQueue::Watch* watch, WorkQueue* lendsTo)
    : innermost_(CallbackScope::innermost()),
      purpose_(purpose),
      test_(test),
      watch_(watch),
      lendsTo_(lendsTo) {
  // Reuses the entry of a queue already met. Waiting on A inside callbacks of A and B takes two
  // entries: A as both target and inside, B as inside only.
  auto registrationOf = [&](ImageQueue& queue) -> WaitRegistration& {
    const auto known = registrations();
    auto found = std::ranges::find(known, &queue, &WaitRegistration::queue);
    if (found != known.end()) return *found;
    if (registrationCount_ == kMaxRegistrations) {
      fail(ErrorCode::InvalidState, "Cannot wait inside the callbacks of more than ",
           kMaxRegistrations - 1, " other encoder contexts.");
    }
    WaitRegistration& added = registrations_[registrationCount_++];
    added.wait = this;
    added.queue = &queue;
    return added;
  };
  // Must come first, since target() is simply entry 0.
  registrationOf(target).target = true;
  for (const CallbackScope* scope = innermost_; scope; scope = scope->outer_) {
    if (scope->queue_) registrationOf(*scope->queue_).inside = true;
  }
  // The target last, as the new wait is what its judge has to weigh; only that can fail.
  for (WaitRegistration& registration : registrations().subspan(1)) {
    registration.queue->enroll(registration);
  }
  try {
    target.enroll(this->target());
  } catch (...) {
    // The destructor does not run when the constructor throws, so the queues already enrolled with
    // must be left here.
    withdraw();
    throw;
  }
}

CallbackWait::~CallbackWait() { withdraw(); }

void CallbackWait::withdraw() noexcept {
  for (WaitRegistration& registration : registrations()) {
    if (registration.linked) registration.queue->withdraw(registration);
  }
}

const char* CallbackWait::stoppedContext() const {
  return calledOffInside_ ? "whose callback waits" : "that it waits on";
}

void CallbackWait::sleep() {
  ScopedLock lock(lock_);
  // The flag outlasts the notification, so a wake that comes before the sleep is not lost.
  wakeUp_.wait(lock, [&] { return woken_; });
  woken_ = false;
}

void CallbackWait::wake() {
  ScopedLock lock(lock_);
  woken_ = true;
  wakeUp_.notifyAll();
}

void CallbackWait::callOff(bool insideCallbacks) {
  // Set before `calledOff_`, so that whoever sees the call-off also finds the right context for
  // its message.
  if (insideCallbacks) calledOffInside_ = true;
  calledOff_ = true;
  wake();
  // A working thread may be blocked on the watch or the work queue instead of in sleep, so wake
  // alone would not reach it.
  if (purpose_ != Purpose::Work) return;
  if (watch_) {
    watch_->callOff();
  } else {
    lendsTo_->wakeWaiters();
  }
}

}  // namespace velzo::j2k::enc::common
