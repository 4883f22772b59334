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
  waitInsideCallbacks([&](bool cancelled) {
    if (ended()) return true;
    if (cancelled) {
      fail(ErrorCode::InvalidState,
           "Cannot wait for room in the encoder context any longer, because the encoder context "
           "whose callback waits is being stopped.");
    }
    const HeldUp heldUp = findHeldUp();
    const bool strict = test == Saturation::Strict;
    if (saturates(test, strict ? heldUp.counted : heldUp.unfinished, heldUp.processing)) {
      fail(ErrorCode::InvalidState,
           "Cannot wait while the encoder context is saturated from one of its callbacks, which "
           "holds up the images that the wait is for.");
    }
    return false;
  });
}

void ImageQueue::waitUntilFinished(const Image& image) {
  const Watch watch(*this, image, nullptr);
  // Until it is finished, nothing can destroy the image.
  waitInsideCallbacks([&](bool cancelled) {
    if (watch.finished()) return true;
    if (cancelled) {
      fail(ErrorCode::InvalidState, "Cannot wait for image #", image.number_,
           " any longer, because the encoder context whose callback waits is being stopped.");
    }
    findHeldUp();
    if (image.heldUp_) {
      fail(ErrorCode::InvalidState, "Cannot wait for image #", image.number_,
           " from a callback, because the threads waiting inside callbacks, this one included, "
           "hold up its encoding.");
    }
    return false;
  });
}

// Runs `step` under the lock, with whether a stop has ended the wait, until it returns true.
template <class Step>
void ImageQueue::waitInsideCallbacks(Step step) {
  CallbackWait wait(*this);
  ScopedLock lock(lock_);
  const CallbackWait::Leaving leaving(wait);
  while (!step(wait.cancelled())) {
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

ImageQueue::HeldUp ImageQueue::findHeldUp() {
  for (const ImageList* list : {&order_, &finished_}) {
    for (Image* image = list->head(); image; image = image->next_) {
      image->heldUp_ = image->suppliesSamples_ = false;
    }
  }
  for (Encoder* encoder = encoders_; encoder; encoder = encoder->nextOnQueue_) {
    encoder->load_ = {};
  }
  HeldUp heldUp;
  holdUpParkedThreads(heldUp);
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

// Each waiting thread holds up the images of its callbacks and the encoder whose thread it is.
void ImageQueue::holdUpParkedThreads(HeldUp& heldUp) {
  using Kind = CallbackScope::Kind;
  for (const CallbackScope::Parking* parking = parked_; parking; parking = parking->next) {
    if (!parking->wait->holds()) continue;
    const CallbackScope* innermost = parking->wait->innermost_;
    auto inThisQueue = [&](auto visit) {
      for (const CallbackScope* scope = innermost; scope; scope = scope->outer_) {
        if (scope->queue_ == this) visit(*scope);
      }
    };
    const Encoder* handlerOf = nullptr;
    inThisQueue([&](const CallbackScope& scope) {
      if (scope.kind_ == Kind::Handler) handlerOf = scope.encoder_;
    });
    if (handlerOf) handlerOf->load_.handlerHeld = true;

    // A thread lent to several encoders in turn works for the innermost.
    const CallbackScope* work = nullptr;
    inThisQueue([&](const CallbackScope& scope) {
      if (scope.kind_ == Kind::Samples || scope.kind_ == Kind::Image) {
        scope.image_->heldUp_ = true;
        scope.image_->suppliesSamples_ |= scope.kind_ == Kind::Samples;
      }
      if (scope.kind_ == Kind::Delivery) {
        heldUp.delivering += !scope.image_->removed_;
        heldUp.deliveryThread |= !scope.encoder_;
      }
      if (!work && scope.encoder_ && scope.encoder_ != handlerOf) work = &scope;
    });
    if (work) holdUpWorker(*work);
  }
}

void ImageQueue::holdUpWorker(const CallbackScope& work) {
  Encoder::Load& load = work.encoder_->load_;
  const bool suppliesSamples = work.kind_ == CallbackScope::Kind::Samples;
  // An encoder's own threads go on without those lent to it.
  if (work.lent_ && work.encoder_->workerThreads() != 0) {
    load.lentSamplesWorkers += suppliesSamples;
  } else {
    ++load.heldWorkers;
    load.heldSamplesWorkers += suppliesSamples;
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
      const bool moves = canMoveOn(*encoder);
      const bool hasRoom = runsOnHandler(*encoder) || encoder->load_.heldTasks < encoder->capacity_;
      anyTakes |= moves && !encoder->load_.handlerHeld && hasRoom;
      if (moves) continue;
      for (Image* image = order_.head(); image; image = image->next_) {
        const auto tasks = image->tasks();
        const bool taken = std::any_of(tasks.begin(), tasks.end(), [&](const ImageTask& task) {
          return task.state == TaskState::Processing && task.holder == encoder;
        });
        if (taken) grew |= !std::exchange(image->heldUp_, true);
      }
    }
    if (anyTakes) continue;
    for (Image* image = order_.head(); image; image = image->next_) {
      if (image->hasPendingTasks()) grew |= !std::exchange(image->heldUp_, true);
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
