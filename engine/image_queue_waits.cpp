// How a thread inside callbacks waits on a queue: for room, for one of its images, or for an image
// that it passes on. Each wait is registered (engine/callback_wait.h). After every change the
// queue's judge (engine/wait_judge.h) refuses the waits that nothing but the waiting threads could
// end, and the queue wakes each wait whose end has come; the others sleep on. A judge that lacks
// the memory to judge fails the waits instead: the new one alone when it comes to weigh a new wait,
// and else each that it may refuse. A stop of a queue calls off every wait registered with it:
// those inside its callbacks, and those that wait on it.
#include <cassert>
#include <string>

#include "engine/callback_wait.h"

namespace velzo::j2k::enc::common {

// What the wait was for, as its failure begins.
std::string ImageQueue::whatFor(const CallbackWait& wait) {
  using Purpose = CallbackWait::Purpose;
  const Image* image = wait.watch_ ? wait.watch_->image_ : nullptr;
  switch (wait.purpose_) {
    case Purpose::Room:
      return "Cannot wait for room in the encoder context";
    case Purpose::Image:
      return "Cannot wait for image #" + std::to_string(image->number_);
    case Purpose::Work:
      return image ? "Cannot execute encoding tasks for image #" + std::to_string(image->number_)
                   : "Cannot wait for encoding tasks";
    case Purpose::Encoded:
      return "Cannot wait for encoded image";
  }
  return "Cannot wait";
}

// What the wait was for, and what the judge's allocation said.
void ImageQueue::failUnjudged(const CallbackWait& wait) const {
  const Exception& shortage = judge_.shortage();
  fail(shortage.code(), whatFor(wait),
       " from a callback, because the waits inside callbacks could not be judged: ",
       shortage.message());
}

void ImageQueue::waitForRoom(Saturation test) {
  // A queue being stopped takes no further images, so room would be of no use.
  {
    ScopedLock lock(lock_);
    if (!CallbackScope::any()) return roomSignal_.wait(lock, [&] { return hasRoom(test); });
    if (hasRoom(test)) return;
  }
  CallbackWait wait(*this, test);
  waitInsideCallbacks(
      wait, [] {},
      [&](Outcome outcome) {
        if (outcome == Outcome::CalledOff) wait.failCalledOff(whatFor(wait));
        if (outcome == Outcome::Unjudged) failUnjudged(wait);
        fail(ErrorCode::InvalidState,
             "Cannot wait while the encoder context is saturated from one of its callbacks, which "
             "holds up the images that the wait is for.");
      });
}

void ImageQueue::waitUntilFinished(const Image& image) {
  Watch watch(*this, image, nullptr);
  if (watch.finished()) return;
  CallbackWait wait(watch);
  // Until it is finished, nothing can destroy the image.
  waitInsideCallbacks(
      wait, [] {},
      [&](Outcome outcome) {
        if (outcome == Outcome::CalledOff) wait.failCalledOff(whatFor(wait));
        if (outcome == Outcome::Unjudged) failUnjudged(wait);
        fail(ErrorCode::InvalidState, "Cannot wait for image #", image.number_,
             " from a callback, because the threads waiting inside callbacks, this one included, "
             "hold up its encoding.");
      });
}

Image* ImageQueue::popEncodedInsideCallbacks() {
  {
    ScopedLock lock(lock_);
    if (hasEncoded()) return takeEncoded();
  }
  if (CallbackScope::holdsUp(*this)) {
    fail(ErrorCode::InvalidState, "Cannot wait for encoded image from a callback of its context.");
  }
  CallbackWait wait(*this);
  Image* image = nullptr;
  waitInsideCallbacks(
      wait, [&] { image = takeEncoded(); }, [&](Outcome) { wait.failCalledOff(whatFor(wait)); });
  return image;
}

// Sleeps until the wait's end comes: then `answer` runs under the lock, or `failure` throws. The
// registration goes under the lock that saw the end, so that no judge counts the thread as
// waiting any longer.
template <class Answer, class Failure>
void ImageQueue::waitInsideCallbacks(CallbackWait& wait, Answer answer, Failure failure) {
  WaitRegistration& registration = wait.target();
  ScopedLock lock(lock_);
  for (;;) {
    const Outcome outcome = outcomeOf(registration);
    assert((!registration.refused || outcome == Outcome::Refused) && "A refusal is final.");
    if (outcome != Outcome::Waiting) {
      unlink(registration);
      if (outcome == Outcome::Answered) return answer();
      failure(outcome);
    }
    registration.woken = false;
    ScopedUnlock unlock(lock);
    wait.sleep();
  }
}

// The one test of whether a wait has ended, for the waiting thread and for the judge alike. A
// refusal is final, and a stop ends a wait at once; but a wait for room in the queue that is being
// stopped answers.
ImageQueue::Outcome ImageQueue::outcomeOf(const WaitRegistration& registration) const {
  assert(lock_.isHeldByThisThread());
  if (registration.refused) return Outcome::Refused;
  if (registration.unjudged) return Outcome::Unjudged;
  const CallbackWait& wait = *registration.wait;
  const bool room = wait.purpose_ == CallbackWait::Purpose::Room;
  if (wait.calledOff_ && !(room && stopping_)) return Outcome::CalledOff;
  bool answered = false;
  switch (wait.purpose_) {
    case CallbackWait::Purpose::Room:
      answered = hasRoom(wait.test_);
      break;
    case CallbackWait::Purpose::Image:
    case CallbackWait::Purpose::Work:
      answered = wait.watch_ && wait.watch_->finished();
      break;
    case CallbackWait::Purpose::Encoded:
      answered = hasEncoded();
      break;
  }
  return answered ? Outcome::Answered : Outcome::Waiting;
}

void ImageQueue::judgeWaits() noexcept {
  if (refusable_ != 0 && !judge_.judge(*this)) judge_.markUnjudged(*this);
  wakeEnded();
}

void ImageQueue::wakeEnded() noexcept {
  for (WaitRegistration* registration = registered_; registration;
       registration = registration->next) {
    if (!registration->target || registration->woken) continue;
    if (outcomeOf(*registration) == Outcome::Waiting) continue;
    registration->woken = true;
    registration->wait->wake();
  }
}

uint32_t ImageQueue::waitingInsideCallbacks() {
  ScopedLock lock(lock_);
  uint32_t count = 0;
  for (const WaitRegistration* registration = registered_; registration;
       registration = registration->next) {
    count += registration->target && outcomeOf(*registration) == Outcome::Waiting;
  }
  return count;
}

void ImageQueue::enroll(WaitRegistration& registration) {
  ScopedLock lock(lock_);
  assert(!registration.linked && "A wait is registered once in each queue.");
  registration.previous = nullptr;
  registration.next = std::exchange(registered_, &registration);
  if (registration.next) registration.next->previous = &registration;
  registration.linked = true;
  if (stopping_) registration.wait->callOff(registration.inside);
  if (!registration.target) return;
  // A wait that the judge weighs may leave the others stuck on it, or it on them, if any is one
  // that it may refuse. Without the memory to judge that the new wait fails before it sleeps, and
  // as it is gone, the judge's verdicts stand.
  ++awaited_;
  refusable_ += WaitJudge::mayRefuse(registration);
  if (refusable_ != 0 && WaitJudge::weighs(registration) && !judge_.judge(*this)) {
    delist(registration);
    failUnjudged(*registration.wait);
  }
  wakeEnded();
}

void ImageQueue::withdraw(WaitRegistration& registration) {
  ScopedLock lock(lock_);
  unlink(registration);
}

void ImageQueue::unlink(WaitRegistration& registration) {
  delist(registration);
  // What the thread held up is free again.
  if (registration.target) changed();
}

void ImageQueue::delist(WaitRegistration& registration) {
  assert(registration.linked);
  (registration.previous ? registration.previous->next : registered_) = registration.next;
  if (registration.next) registration.next->previous = registration.previous;
  registration.linked = false;
  if (!registration.target) return;
  --awaited_;
  refusable_ -= WaitJudge::mayRefuse(registration);
}

}  // namespace velzo::j2k::enc::common
