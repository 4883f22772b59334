// How a thread inside callbacks waits on a queue: for room, or for one of its images. Such a wait
// is refused when nothing but the threads waiting inside callbacks could end it, and a stop of a
// queue ends the waits inside its callbacks that are left.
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
           "Cannot wait while the encoder context is saturated any longer, because the context "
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
  for (;;) {
    {
      ScopedLock lock(lock_);
      if (step(wait.cancelled())) return;
    }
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
  for (const Image* image = finished_.head(); image; image = image->next_) {
    heldUp.counted += heldUp.deliveryThread;
  }
  heldUp.counted += heldUp.delivering;
  return heldUp;
}

// Each waiting thread holds up the images of its callbacks and the encoder whose thread it is.
void ImageQueue::holdUpParkedThreads(HeldUp& heldUp) {
  using Kind = CallbackScope::Kind;
  for (const CallbackScope::Parking* parking = parked_; parking; parking = parking->next) {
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

    const Encoder* workerOf = nullptr;
    bool suppliesSamples = false;
    inThisQueue([&](const CallbackScope& scope) {
      if (scope.kind_ == Kind::Samples || scope.kind_ == Kind::Image) {
        scope.image_->heldUp_ = true;
        scope.image_->suppliesSamples_ |= scope.kind_ == Kind::Samples;
      }
      if (scope.kind_ == Kind::Delivery) {
        heldUp.delivering += !scope.image_->removed_;
        heldUp.deliveryThread |= !scope.encoder_;
      }
      // A thread lent to several encoders in turn works for the innermost.
      if (!workerOf && scope.encoder_ && scope.encoder_ != handlerOf) {
        workerOf = scope.encoder_;
        suppliesSamples = scope.kind_ == Kind::Samples;
      }
    });
    if (workerOf) {
      ++workerOf->load_.heldWorkers;
      workerOf->load_.heldSamplesWorkers += suppliesSamples;
    }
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
      const Encoder::Load& load = encoder->load_;
      const uint32_t workers = encoder->workerThreads();
      // Each task of an image whose samples are being supplied takes a thread until they are.
      const uint32_t busy = load.heldWorkers - load.heldSamplesWorkers +
                            std::max(load.heldSamplesWorkers, load.samplesTasks);
      const bool moves =
          workers == 0 ? !load.handlerHeld && load.samplesTasks == 0 : busy < workers;
      anyTakes |=
          moves && !load.handlerHeld && (workers == 0 || load.heldTasks < encoder->capacity_);
      if (moves) continue;
      for (Image* image = order_.head(); image; image = image->next_) {
        for (const ImageTask& task : image->tasks()) {
          if (task.state != TaskState::Processing || task.holder != encoder) continue;
          grew |= !std::exchange(image->heldUp_, true);
          break;
        }
      }
    }
    if (anyTakes) continue;
    for (Image* image = order_.head(); image; image = image->next_) {
      if (image->hasPendingTasks()) grew |= !std::exchange(image->heldUp_, true);
    }
  }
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
