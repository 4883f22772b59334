// How a thread inside callbacks waits on a queue: for room, or for one of its images. Such a wait
// is refused when nothing but the threads waiting inside callbacks could end it, and a stop of a
// queue ends the waits inside its callbacks that are left.
#include "engine/callback_wait.h"
#include "engine/encoder.h"

namespace velzo::j2k::enc::common {

// What cannot move on while the threads that wait inside callbacks keep waiting.
struct ImageQueue::HeldUp {
  bool deliveryThread = false;  // Among the waiting threads.
  uint32_t delivering = 0;      // Images in their callbacks, not yet destroyed.
  uint32_t counted = 0;         // Images that the strict test counts and that stay.
  uint32_t unfinished = 0;      // Images that the loose test counts and that stay.
  uint32_t processing = 0;      // Of those, the images being encoded.
};

void ImageQueue::waitWhileSaturated(Saturation test) {
  // A closed queue takes no further images, so room would be of no use.
  auto ended = [&] { return stopping_ || !saturatedNow(test); };
  if (!CallbackScope::any()) {
    ScopedLock lock(lock_);
    return spaceSignal_.wait(lock, ended);
  }
  CallbackWait wait(*this, test);
  waitInsideCallbacks(wait, [&] {
    if (ended()) return true;
    if (wait.cancelled()) {
      fail(ErrorCode::InvalidState,
           "Cannot wait for room in the encoder context any longer, because the encoder context "
           "whose callback waits is being stopped.");
    }
    if (nothingElseEnds(wait)) {
      fail(ErrorCode::InvalidState,
           "Cannot wait while the encoder context is saturated from one of its callbacks, which "
           "holds up the images that the wait is for.");
    }
    return false;
  });
}

void ImageQueue::waitUntilFinished(const Image& image) {
  Watch watch(*this, image, nullptr);
  CallbackWait wait(*this, watch, CallbackWait::Purpose::Image);
  // Until it is finished, nothing can destroy the image.
  waitInsideCallbacks(wait, [&] {
    if (watch.finished()) return true;
    if (wait.cancelled()) {
      fail(ErrorCode::InvalidState, "Cannot wait for image #", image.number_,
           " any longer, because the encoder context whose callback waits is being stopped.");
    }
    if (nothingElseEnds(wait)) {
      fail(ErrorCode::InvalidState, "Cannot wait for image #", image.number_,
           " from a callback, because the threads waiting inside callbacks, this one included, "
           "hold up its encoding.");
    }
    return false;
  });
}

// Runs `step` under the lock until it returns true.
template <class Step>
void ImageQueue::waitInsideCallbacks(CallbackWait& wait, Step step) {
  ScopedLock lock(lock_);
  const CallbackWait::Leaving leaving(wait);
  while (!step()) {
    ScopedUnlock unlock(lock);
    wait.sleep();
  }
}

void ImageQueue::park(CallbackScope::Parking& parking) {
  ScopedLock lock(lock_);
  parking.next = std::exchange(parked_, &parking);
  // The others may now be held up by this thread.
  pokeParked();
  if (stopping_ && parking.insideCallbacks) parking.wait->poke(/*cancel=*/true);
}

void ImageQueue::unpark(CallbackScope::Parking& parking) {
  ScopedLock lock(lock_);
  CallbackScope::Parking** link = &parked_;
  while (*link != &parking) link = &(*link)->next;
  *link = parking.next;
}

void ImageQueue::pokeParked(bool cancel) {
  for (CallbackScope::Parking* parking = parked_; parking; parking = parking->next) {
    parking->wait->poke(cancel && parking->insideCallbacks);
  }
}

// ---- What the waiting threads hold up ----

// Every thread parked inside callbacks holds up what it stands for, unless its wait is one that
// something else could end: with the caller's wait held, the others are let go one by one while
// what the rest hold up leaves them something to end them.
bool ImageQueue::nothingElseEnds(const CallbackWait& caller) {
  for (CallbackScope::Parking* parking = parked_; parking; parking = parking->next) {
    parking->endable = false;
  }
  for (;;) {
    const HeldUp heldUp = findHeldUp();
    bool letGo = false;
    for (CallbackScope::Parking* parking = parked_; parking; parking = parking->next) {
      if (!holds(*parking) || parking->wait == &caller) continue;
      if (!staysBlocked(heldUp, *parking->wait)) letGo = parking->endable = true;
    }
    if (!letGo) return staysBlocked(heldUp, caller);
  }
}

bool ImageQueue::holds(const CallbackScope::Parking& parking) {
  return parking.insideCallbacks && !parking.endable && !parking.wait->leaving_;
}

// What another queue waits for, only that queue can tell, and it refuses the wait if it finds
// nothing there that could end it. So waits that form a cycle through several queues are left to
// a stop.
bool ImageQueue::staysBlocked(const HeldUp& heldUp, const CallbackWait& wait) const {
  if (wait.purpose_ == CallbackWait::Purpose::Room) {
    const bool strict = wait.test_ == Saturation::Strict;
    return wait.target_.queue == this && saturatedNow(wait.test_) &&
           saturates(wait.test_, strict ? heldUp.counted : heldUp.unfinished, heldUp.processing);
  }
  // An image that is not finished is not destroyed either.
  const Watch& watch = *wait.watch_;
  return &watch.queue_ == this && !watch.finished() && watch.image_->heldUp_;
}

ImageQueue::HeldUp ImageQueue::findHeldUp() {
  // Only unfinished images, all of them on the order list, are ever marked.
  for (Image* image = order_.head(); image; image = image->next_) {
    image->heldUp_ = image->suppliesSamples_ = false;
  }
  for (Encoder* encoder = encoders_; encoder; encoder = encoder->nextOnQueue_) {
    encoder->load_ = {};
  }
  HeldUp heldUp;
  for (const CallbackScope::Parking* parking = parked_; parking; parking = parking->next) {
    if (holds(*parking)) holdUpThread(*parking->wait, heldUp);
  }
  holdUpStuckEncoders();

  // With ordered delivery, an image that stays unfinished keeps every later one from delivery.
  bool undeliverable = heldUp.deliveryThread && options_.preserveOrder;
  for (const Image* image = order_.head(); image; image = image->next_) {
    if (image->heldUp_) {
      ++heldUp.unfinished;
      heldUp.processing += image->stage_ != Stage::Waiting;
      undeliverable |= options_.preserveOrder;
    }
    heldUp.counted += image->heldUp_ || undeliverable;
  }
  if (heldUp.deliveryThread) {
    for (const Image* image = finished_.head(); image; image = image->next_) ++heldUp.counted;
  }
  heldUp.counted += heldUp.delivering;
  return heldUp;
}

// A waiting thread holds up the images of its callbacks, and the encoders whose thread it is: the
// one whose pool it belongs to, and, if a caller lent it, those that have no thread of their own.
// Lent to an encoder that has threads of its own, it holds up none of that encoder's work.
void ImageQueue::holdUpThread(const CallbackWait& wait, HeldUp& heldUp) {
  using Kind = CallbackScope::Kind;
  const Encoder* handlerOf = nullptr;
  const Encoder* poolOf = nullptr;
  const Encoder* suppliesSamplesFor = nullptr;
  bool lent = false;
  for (const CallbackScope* scope = wait.innermost_; scope; scope = scope->outer_) {
    if (scope->queue_ != this) continue;
    switch (scope->kind_) {
      case Kind::Handler:
        handlerOf = scope->encoder_;
        break;
      case Kind::Samples:
      case Kind::Image:
        scope->image_->heldUp_ = true;
        if (scope->kind_ == Kind::Samples) {
          scope->image_->suppliesSamples_ = true;
          if (!suppliesSamplesFor) suppliesSamplesFor = scope->encoder_;
        }
        break;
      case Kind::Delivery:
        heldUp.delivering += !scope->image_->removed_;
        heldUp.deliveryThread |= !scope->encoder_;
        break;
      case Kind::Context:
        break;
    }
    if (!scope->encoder_ || scope->kind_ == Kind::Handler) continue;
    if (scope->lent_) {
      lent = true;
    } else {
      poolOf = scope->encoder_;  // The outermost such scope.
    }
  }
  if (handlerOf) handlerOf->load_.handlerHeld = true;
  // A thread that lends itself while it waits goes on working.
  if (wait.purpose_ == CallbackWait::Purpose::Lending) return;

  auto holdUpWorker = [&](const Encoder& encoder) {
    ++encoder.load_.heldWorkers;
    encoder.load_.heldSamplesWorkers += suppliesSamplesFor == &encoder;
  };
  if (poolOf && poolOf != handlerOf) holdUpWorker(*poolOf);
  if (!lent) return;
  for (const Encoder* encoder = encoders_; encoder; encoder = encoder->nextOnQueue_) {
    if (encoder->takesLentThreads() && encoder->workerThreads() == 0) holdUpWorker(*encoder);
  }
  if (suppliesSamplesFor && suppliesSamplesFor != poolOf && suppliesSamplesFor->workerThreads()) {
    ++suppliesSamplesFor->load_.lentSamplesWorkers;
  }
}

// An encoder whose every thread is held cannot move on, and so holds up every image of which it
// has taken a task. One that cannot move on, or whose handler is held, or whose every task in
// flight is held up, takes no further task; when none takes any, every image with tasks still to
// hand out is held up. Each round may hold up further encoders.
void ImageQueue::holdUpStuckEncoders() {
  for (bool grew = true; grew;) {
    grew = false;
    countTasksInFlight();
    bool anyTakes = false;
    for (const Encoder* encoder = encoders_; encoder; encoder = encoder->nextOnQueue_) {
      Encoder::Load& load = encoder->load_;
      load.movesOn = canMoveOn(*encoder);
      const bool hasRoom = runsOnHandler(*encoder) || load.heldTasks < encoder->capacity_;
      anyTakes |= load.movesOn && !load.handlerHeld && hasRoom;
    }
    for (Image* image = order_.head(); image; image = image->next_) {
      const auto tasks = image->tasks();
      const bool stuck = std::any_of(tasks.begin(), tasks.end(), [](const ImageTask& task) {
        return task.state == TaskState::Processing && task.holder && !task.holder->load_.movesOn;
      });
      if (stuck || (!anyTakes && image->hasPendingTasks())) {
        grew |= !std::exchange(image->heldUp_, true);
      }
    }
  }
}

// Such an encoder takes as many tasks as it likes: its capacity is only advice.
bool ImageQueue::runsOnHandler(const Encoder& encoder) {
  return encoder.workerThreads() == 0 && !encoder.takesLentThreads();
}

bool ImageQueue::canMoveOn(const Encoder& encoder) {
  const Encoder::Load& load = encoder.load_;
  if (runsOnHandler(encoder)) return !load.handlerHeld && load.samplesTasks == 0;
  // Without threads of its own, the thread lent to it stands for all.
  const uint32_t workers = std::max(encoder.workerThreads(), 1u);
  // Each task of an image whose samples are being supplied takes a thread until they are.
  const uint32_t waitingForSamples =
      load.samplesTasks - std::min(load.samplesTasks, load.lentSamplesWorkers);
  const uint32_t busy = load.heldWorkers - load.heldSamplesWorkers +
                        std::max(load.heldSamplesWorkers, waitingForSamples);
  return busy < workers;
}

void ImageQueue::countTasksInFlight() {
  for (Encoder* encoder = encoders_; encoder; encoder = encoder->nextOnQueue_) {
    encoder->load_.heldTasks = encoder->load_.samplesTasks = 0;
  }
  for (const Image* image = order_.head(); image; image = image->next_) {
    if (!image->heldUp_) continue;
    for (const ImageTask& task : image->tasks()) {
      if (task.state != TaskState::Processing || !task.holder) continue;
      ++task.holder->load_.heldTasks;
      task.holder->load_.samplesTasks += image->suppliesSamples_;
    }
  }
}

}  // namespace velzo::j2k::enc::common
