#include "engine/wait_judge.h"

#include <algorithm>

#include "engine/callback_wait.h"
#include "engine/encoder.h"

namespace velzo::j2k::enc::common {

using Purpose = CallbackWait::Purpose;

WaitJudge::WaitJudge(const HostAllocatorCallbacks& allocator)
    : images_(allocator, "judged images"),
      holders_(allocator, "judged tasks"),
      shares_(allocator, "judged tasks"),
      encoders_(allocator, "judged encoders"),
      waits_(allocator, "judged waits"),
      letGo_(allocator, "judged waits"),
      touched_(allocator, "judged encoders"),
      deliveries_(allocator, "judged deliveries") {}

void WaitJudge::judge(const ImageQueue& queue) noexcept {
  queue_ = &queue;
  try {
    collect();
  } catch (...) {
    return;  // Without its scratch it refuses nothing; the next change tries again.
  }
  evaluate();
  settle();
  for (const WaitEntry& wait : waits_) {
    // A lending thread goes on working, and its execute ends when its image does.
    if (wait.stuck && wait.registration->wait->purpose_ != Purpose::Lending) {
      wait.registration->refused = true;
    }
  }
}

// ---- What is held, with every wait held ----

void WaitJudge::collect() {
  images_.clear();
  holders_.clear();
  shares_.clear();
  encoders_.clear();
  waits_.clear();
  letGo_.clear();
  touched_.clear();
  deliveries_.clear();
  delivering_ = 0;
  deliveryThreads_ = 0;

  for (const Encoder* encoder = queue_->encoders_; encoder; encoder = encoder->nextOnQueue_) {
    const uint32_t own = encoder->workerThreads();
    encoders_.append({.encoder = encoder,
                      .threads = own != 0 ? own : uint32_t{encoder->takesLentThreads()},
                      .capacity = encoder->capacity_,
                      .handlerOnly = own == 0 && !encoder->takesLentThreads()});
  }
  std::ranges::sort(encoders_, std::less{}, &EncoderEntry::encoder);
  collectImages();
  collectShares();
  collectWaits();
  letGo_.reserve(waits_.size());
  touched_.reserve(encoders_.size());
}

// The queue starts its images in their order and keeps them so, so the started ones come first,
// by number.
void WaitJudge::collectImages() {
  using Stage = Image::Stage;
  const Image* image = queue_->order_.head();
  for (; image && image->stage_ != Stage::Waiting; image = image->next_) {
    ImageEntry& entry = images_.append({.image = image,
                                        .firstHolder = static_cast<uint32_t>(holders_.size()),
                                        .unfinished = image->stage_ < Stage::Undelivered,
                                        .pending = image->hasPendingTasks()});
    if (image->stage_ == Stage::Starting) entry.pendingTasks = image->plannedTaskCount();
    for (const ImageTask& task : image->tasks()) {
      entry.pendingTasks += task.state == TaskState::Pending;
      const uint32_t encoder =
          task.state == TaskState::Processing ? encoderIndex(task.holder) : kNone;
      if (encoder == kNone) continue;
      ++encoders_[encoder].tasks;
      Share* holder = std::find_if(holders_.begin() + entry.firstHolder, holders_.end(),
                                   [&](const Share& share) { return share.index == encoder; });
      if (holder == holders_.end()) holder = &holders_.append({.index = encoder});
      ++holder->tasks;
    }
    entry.holderCount = static_cast<uint32_t>(holders_.size()) - entry.firstHolder;
  }
  firstWaiting_ = image;
  waiting_ = queue_->waitingCount_;
  finishedToDeliver_ = 0;
  for (image = queue_->finished_.head(); image; image = image->next_) ++finishedToDeliver_;
}

// The same tasks by encoder, so that an encoder that moves on again frees its images.
void WaitJudge::collectShares() {
  for (const Share& holder : holders_) ++encoders_[holder.index].shareCount;
  uint32_t first = 0;
  for (EncoderEntry& encoder : encoders_) {
    encoder.firstShare = first;
    first += std::exchange(encoder.shareCount, 0);
  }
  shares_.resize(holders_.size());
  for (uint32_t index = 0; index < images_.size(); ++index) {
    const ImageEntry& image = images_[index];
    for (const Share& holder : std::span(holders_).subspan(image.firstHolder, image.holderCount)) {
      EncoderEntry& encoder = encoders_[holder.index];
      shares_[encoder.firstShare + encoder.shareCount++] = {.index = index, .tasks = holder.tasks};
    }
  }
}

void WaitJudge::collectWaits() {
  for (WaitRegistration* registration = queue_->registered_; registration;
       registration = registration->next) {
    const CallbackWait& wait = *registration->wait;
    // Those come from outside the queue's callbacks, and are never refused.
    const bool judged =
        wait.purpose_ == Purpose::Room || wait.purpose_ == Purpose::Image || wait.watch_;
    if (!registration->target || !judged) continue;
    if (queue_->outcomeOf(*registration) != ImageQueue::Outcome::Waiting) continue;
    const auto index = static_cast<uint32_t>(waits_.size());
    WaitEntry& entry = waits_.append({.registration = registration});
    if (wait.watch_ && &wait.watch_->queue_ == queue_) {
      entry.image = imageIndex(*wait.watch_->image_);
      if (entry.image < images_.size()) {
        entry.nextOnImage = std::exchange(images_[entry.image].firstWaiter, index);
      }
    }
  }

  // A thread whose lending wait holds a nested one stands in its deliveries once.
  for (const WaitEntry& entry : waits_) {
    if (!entry.registration->inside) continue;
    for (const CallbackScope* scope = entry.registration->wait->innermost_; scope;
         scope = scope->outer_) {
      if (scope->queue_ == queue_ && scope->kind_ == CallbackScope::Kind::Delivery &&
          !scope->image_->removed_) {
        deliveries_.append({.image = scope->image_});
      }
    }
  }
  std::ranges::sort(deliveries_, std::less{}, &Delivery::image);
  const auto repeated = std::ranges::unique(deliveries_, {}, &Delivery::image);
  deliveries_.truncate(static_cast<size_t>(repeated.begin() - deliveries_.begin()));

  for (const WaitEntry& entry : waits_) {
    if (entry.registration->inside) charge(*entry.registration->wait, 1);
  }
}

void WaitJudge::evaluate() {
  for (const ImageEntry& image : images_) {
    if (image.suppliers == 0) continue;
    for (const Share& holder : std::span(holders_).subspan(image.firstHolder, image.holderCount)) {
      encoders_[holder.index].samplesTasks += holder.tasks;
    }
  }
  flowingEncoders_ = 0;
  startSlots_ = 0;
  for (EncoderEntry& encoder : encoders_) {
    encoder.stuck = isStuck(encoder);
    if (encoder.stuck) {
      for (const Share& share :
           std::span(shares_).subspan(encoder.firstShare, encoder.shareCount)) {
        images_[share.index].stuckTasks += share.tasks;
      }
    }
    updateTaking(encoder);
  }

  // With no task left to hand out, no encoder has anything to take.
  const Image* cursor = queue_->cursor_;
  flow_ = flowingEncoders_ != 0 || !cursor;
  startsUsed_ = 0;
  imagesStarted_ = 0;
  nextWaiting_ = firstWaiting_;
  walkIndex_ = cursor ? imageIndex(*cursor) : kNone;
  walkLeft_ = walkIndex_ < images_.size() ? images_[walkIndex_].pendingTasks : 0;
  if (!flow_) extendStarts();

  heldUpStarted_ = 0;
  for (ImageEntry& image : images_) {
    image.heldUp = isHeldUp(image);
    heldUpStarted_ += image.heldUp;
  }
  firstHeldUp_ = 0;
  advanceFirstHeldUp();
  saturatedStrict_ = queue_->saturatedNow(Saturation::Strict);
  saturatedLoose_ = queue_->saturatedNow(Saturation::Loose);
  strictLetGo_ = !roomStaysFull(/*strict=*/true);
  looseLetGo_ = !roomStaysFull(/*strict=*/false);
  for (uint32_t wait = 0; wait < waits_.size(); ++wait) {
    if (!staysBlocked(waits_[wait])) letGo(wait);
  }
}

// ---- Letting go ----

void WaitJudge::settle() {
  // Once every wait is let go there is nothing left to decide.
  for (size_t next = 0; next < letGo_.size() && letGo_.size() < waits_.size(); ++next) {
    const WaitRegistration& registration = *waits_[letGo_[next]].registration;
    if (registration.inside) charge(*registration.wait, -1);
    for (const bool strict : {true, false}) {
      bool& done = strict ? strictLetGo_ : looseLetGo_;
      if (done || roomStaysFull(strict)) continue;
      done = true;
      for (uint32_t wait = 0; wait < waits_.size(); ++wait) {
        const CallbackWait& room = *waits_[wait].registration->wait;
        if (room.purpose_ == Purpose::Room && (room.test_ == Saturation::Strict) == strict) {
          letGo(wait);
        }
      }
    }
  }
}

void WaitJudge::letGo(uint32_t wait) {
  if (!std::exchange(waits_[wait].stuck, false)) return;
  letGo_.append(wait);  // Never grows: each wait comes once.
}

// A waiting thread holds up the images of its callbacks and the deliveries, the handler whose
// thread it is, and the encoders whose work it runs: the one whose pool it belongs to, and, if a
// caller lent it, those that have no thread of their own. Lent to an encoder that has threads of
// its own, it holds up none of that encoder's work. Every count changes first and is looked at
// after, so that what is freed is freed for good.
void WaitJudge::charge(const CallbackWait& wait, int sign) {
  using Kind = CallbackScope::Kind;
  const Encoder* handlerOf = nullptr;
  const Encoder* poolOf = nullptr;
  const Encoder* suppliesFor = nullptr;
  bool lent = false;
  for (const CallbackScope* scope = wait.innermost_; scope; scope = scope->outer_) {
    if (scope->queue_ != queue_) continue;
    if (scope->kind_ == Kind::Handler) {
      handlerOf = scope->encoder_;
    } else if (scope->encoder_) {
      if (scope->kind_ == Kind::Samples && !suppliesFor) suppliesFor = scope->encoder_;
      if (scope->lent_) {
        lent = true;
      } else {
        poolOf = scope->encoder_;  // The outermost such scope.
      }
    }
  }

  auto adjust = [sign](uint32_t& count, bool by = true) { count += by ? sign : 0; };
  // What is let go is looked at once every count has changed.
  auto touch = [&](uint32_t index) -> EncoderEntry& {
    EncoderEntry& encoder = encoders_[index];
    if (sign < 0 && !std::exchange(encoder.touched, true)) touched_.append(index);
    return encoder;
  };
  const uint32_t handler = encoderIndex(handlerOf);
  const uint32_t pool = encoderIndex(poolOf);
  if (handler != kNone) adjust(touch(handler).handlerHolds);
  // A thread that lends itself while it waits goes on working.
  if (wait.purpose_ != Purpose::Lending) {
    if (pool != kNone && pool != handler) chargeWorker(touch(pool), suppliesFor == poolOf, sign);
    if (lent) {
      for (uint32_t index = 0; index < encoders_.size(); ++index) {
        const EncoderEntry& encoder = encoders_[index];
        if (!encoder.handlerOnly && encoder.encoder->workerThreads() == 0) {
          chargeWorker(touch(index), suppliesFor == encoder.encoder, sign);
        }
      }
      const uint32_t supplied = encoderIndex(suppliesFor);
      if (supplied != kNone && supplied != pool && suppliesFor->workerThreads() != 0) {
        adjust(touch(supplied).lentSuppliers);
      }
    }
  }

  for (const CallbackScope* scope = wait.innermost_; scope; scope = scope->outer_) {
    if (scope->queue_ != queue_) continue;
    switch (scope->kind_) {
      case Kind::Image:
        // Released from within the task's work, its samples keep the task's slot meanwhile.
        if (scope->image_->stage_ == Image::Stage::Running) {
          const uint32_t slotOf = encoderIndex(scope->encoder_);
          if (slotOf != kNone) adjust(touch(slotOf).heldSlots);
        }
        [[fallthrough]];
      case Kind::Samples:
        holdImage(*scope->image_, scope->kind_ == Kind::Samples, sign);
        break;
      case Kind::Delivery:
        if (Delivery* delivery = deliveryOf(*scope->image_)) {
          adjust(delivery->holds);
          adjust(delivering_, delivery->holds == (sign > 0 ? 1 : 0));
        }
        adjust(deliveryThreads_, !scope->encoder_);
        break;
      case Kind::Handler:
      case Kind::Context:
        break;
    }
  }
  for (const uint32_t index : touched_) {
    encoders_[index].touched = false;
    refreshEncoder(index);
  }
  touched_.clear();
}

void WaitJudge::chargeWorker(EncoderEntry& encoder, bool supplies, int sign) {
  encoder.heldWorkers += sign;
  if (supplies) encoder.heldSuppliers += sign;
}

void WaitJudge::holdImage(const Image& image, bool supplies, int sign) {
  const uint32_t index = imageIndex(image);
  if (index >= images_.size()) return;
  ImageEntry& entry = images_[index];
  entry.holds += sign;
  if (supplies) entry.suppliers += sign;
  if (sign > 0) return;
  // Its tasks no longer take a thread each until its samples come.
  if (supplies && entry.suppliers == 0) {
    for (const Share& holder : std::span(holders_).subspan(entry.firstHolder, entry.holderCount)) {
      encoders_[holder.index].samplesTasks -= holder.tasks;
      refreshEncoder(holder.index);
    }
  }
  refreshImage(index);
}

void WaitJudge::refreshImage(uint32_t index) {
  ImageEntry& image = images_[index];
  if (!image.heldUp || isHeldUp(image)) return;
  image.heldUp = false;
  --heldUpStarted_;
  for (uint32_t wait = image.firstWaiter; wait != kNone; wait = waits_[wait].nextOnImage) {
    letGo(wait);
  }
  if (index == firstHeldUp_) advanceFirstHeldUp();
}

// Every change here frees: an encoder only moves on again, takes tasks for good, or takes more.
void WaitJudge::refreshEncoder(uint32_t index) {
  EncoderEntry& encoder = encoders_[index];
  if (encoder.stuck && !isStuck(encoder)) {
    encoder.stuck = false;
    for (const Share& share : std::span(shares_).subspan(encoder.firstShare, encoder.shareCount)) {
      images_[share.index].stuckTasks -= share.tasks;
      refreshImage(share.index);
    }
  }
  updateTaking(encoder);
  refreshFlow();
}

void WaitJudge::updateTaking(EncoderEntry& encoder) {
  const bool takes = encoder.handlerHolds == 0;
  const bool flows =
      !encoder.stuck && takes &&
      (encoder.handlerOnly || encoder.capacity > encoder.samplesTasks + encoder.heldSlots);
  if (flows && !encoder.flows) ++flowingEncoders_;
  encoder.flows = flows;
  // Until its slots are full. A device encoder that is stuck takes nothing.
  const uint32_t starts = encoder.stuck && takes && !encoder.handlerOnly
                              ? encoder.capacity - std::min(encoder.capacity, encoder.tasks)
                              : 0;
  startSlots_ = startSlots_ - encoder.starts + starts;
  encoder.starts = starts;
}

void WaitJudge::refreshFlow() {
  if (flow_) return;
  if (flowingEncoders_ == 0) return extendStarts();
  flow_ = true;
  for (uint32_t index = 0; index < images_.size(); ++index) refreshImage(index);
  for (uint32_t wait = 0; wait < waits_.size(); ++wait) {
    if (waits_[wait].image == kWaitingImage) letGo(wait);
  }
}

// The tasks that stuck encoders still take come one by one from the cursor: those of started
// images still to hand out, then those of the waiting images, each of which they start.
void WaitJudge::extendStarts() {
  while (startsUsed_ < startSlots_) {
    if (walkLeft_ == 0 && !walkOn()) return;
    const uint64_t taken = std::min(walkLeft_, startSlots_ - startsUsed_);
    startsUsed_ += taken;
    walkLeft_ -= taken;
  }
}

bool WaitJudge::walkOn() {
  while (walkIndex_ < images_.size() && ++walkIndex_ < images_.size()) {
    walkLeft_ = images_[walkIndex_].pendingTasks;
    if (walkLeft_ != 0) return true;
  }
  walkIndex_ = kNone;
  for (; nextWaiting_; nextWaiting_ = nextWaiting_->next_) {
    walkLeft_ = nextWaiting_->plannedTaskCount();
    if (walkLeft_ == 0) continue;
    ++imagesStarted_;
    nextWaiting_ = nextWaiting_->next_;
    return true;
  }
  return false;
}

// With the order kept, no image from the first held-up one on can be delivered.
void WaitJudge::advanceFirstHeldUp() {
  while (firstHeldUp_ < images_.size() && !images_[firstHeldUp_].heldUp) ++firstHeldUp_;
}

// ---- Verdicts ----

bool WaitJudge::isHeldUp(const ImageEntry& image) const {
  return image.unfinished && (image.holds || image.stuckTasks || (!flow_ && image.pending));
}

// Each task of an image whose samples are being supplied takes a thread until they are.
bool WaitJudge::isStuck(const EncoderEntry& encoder) {
  if (encoder.handlerOnly) return encoder.handlerHolds != 0 || encoder.samplesTasks != 0;
  const uint32_t waitingForSamples =
      encoder.samplesTasks - std::min(encoder.samplesTasks, encoder.lentSuppliers);
  const uint32_t busy = encoder.heldWorkers - encoder.heldSuppliers +
                        std::max(encoder.heldSuppliers, waitingForSamples);
  return busy >= encoder.threads;
}

bool WaitJudge::staysBlocked(const WaitEntry& wait) const {
  const CallbackWait& blocked = *wait.registration->wait;
  if (blocked.purpose_ == Purpose::Room) return roomStaysFull(blocked.test_ == Saturation::Strict);
  if (wait.image == kWaitingImage) return !flow_;
  return wait.image < images_.size() && images_[wait.image].heldUp;
}

// Whether the images held up alone keep the queue saturated, as it is now.
bool WaitJudge::roomStaysFull(bool strict) const {
  const auto processing = static_cast<uint32_t>(heldUpStarted_ + (flow_ ? 0 : imagesStarted_));
  const uint32_t heldWaiting = flow_ ? 0 : waiting_;
  if (!strict) {
    return saturatedLoose_ &&
           queue_->saturates(Saturation::Loose, heldUpStarted_ + heldWaiting, processing);
  }
  uint32_t counted = delivering_;
  if (!queue_->options_.preserveOrder) {
    counted += heldUpStarted_ + heldWaiting + (deliveryThreads_ ? finishedToDeliver_ : 0);
  } else if (deliveryThreads_) {
    counted += static_cast<uint32_t>(images_.size()) + waiting_;
  } else if (firstHeldUp_ < images_.size()) {
    counted += static_cast<uint32_t>(images_.size()) - firstHeldUp_ + waiting_;
  } else {
    counted += heldWaiting;
  }
  return saturatedStrict_ && queue_->saturates(Saturation::Strict, counted, processing);
}

// ---- Look-ups ----

uint32_t WaitJudge::imageIndex(const Image& image) const {
  const auto found =
      std::ranges::lower_bound(images_, image.number_, std::less{},
                               [](const ImageEntry& entry) { return entry.image->number_; });
  if (found != images_.end() && found->image == &image) {
    return static_cast<uint32_t>(found - images_.begin());
  }
  const bool waiting = image.queue_ == queue_ && image.stage_ == Image::Stage::Waiting;
  return waiting ? kWaitingImage : kNone;
}

uint32_t WaitJudge::encoderIndex(const Encoder* encoder) const {
  const auto found =
      std::ranges::lower_bound(encoders_, encoder, std::less{}, &EncoderEntry::encoder);
  if (!encoder || found == encoders_.end() || found->encoder != encoder) return kNone;
  return static_cast<uint32_t>(found - encoders_.begin());
}

WaitJudge::Delivery* WaitJudge::deliveryOf(const Image& image) {
  const auto found = std::ranges::lower_bound(deliveries_, &image, std::less{}, &Delivery::image);
  return found != deliveries_.end() && found->image == &image ? found : nullptr;
}

}  // namespace velzo::j2k::enc::common
