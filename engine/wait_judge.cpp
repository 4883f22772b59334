#include "engine/wait_judge.h"

#include <algorithm>
#include <cassert>

#include "engine/callback_wait.h"
#include "engine/encoder.h"

namespace velzo::j2k::enc::common {

using Purpose = CallbackWait::Purpose;

WaitJudge::WaitJudge(const HostAllocatorCallbacks& allocator)
    : images_(allocator, "judged images"),
      imageTallies_(allocator, "judged tasks"),
      encoderTallies_(allocator, "judged tasks"),
      encoders_(allocator, "judged encoders"),
      threadless_(allocator, "judged encoders"),
      waits_(allocator, "judged waits"),
      letGo_(allocator, "judged waits"),
      touched_(allocator, "judged encoders"),
      deliveries_(allocator, "judged deliveries") {}

// A wait for an encoded image, and a lending one without an image of this queue, end only through
// what other threads do. The queue of a lending wait's image sees the wait only when the thread is
// inside its callbacks, and never as its target, so no judge counts such a wait.
bool WaitJudge::weighs(const WaitRegistration& registration) {
  const CallbackWait& wait = *registration.wait;
  if (!registration.target) return false;
  switch (wait.purpose_) {
    case Purpose::Room:
    case Purpose::Image:
      return true;
    case Purpose::Work:
      return wait.watch_ && &wait.watch_->queue_ == registration.queue;
    case Purpose::Encoded:
      return false;
  }
  return false;
}

// A lending thread goes on working, and its execute ends when its image does.
bool WaitJudge::mayRefuse(const WaitRegistration& registration) {
  return weighs(registration) && registration.wait->purpose_ != Purpose::Work;
}

bool WaitJudge::judge(const ImageQueue& queue) noexcept {
  assert(queue.lock_.isHeldByThisThread());
  queue_ = &queue;
  try {
    collect();
  } catch (const Exception& error) {
    shortage_.emplace(error);
    return false;
  }
  evaluate();
  settle();
  size_t letGo = 0;
  for (const WaitEntry& wait : waits_) {
    letGo += !wait.stuck;
    if (wait.stuck && mayRefuse(*wait.registration)) wait.registration->refused = true;
  }
  assert(letGo == letGo_.size() && "Each wait is let go once.");
  return true;
}

void WaitJudge::markUnjudged(const ImageQueue& queue) noexcept {
  assert(queue.lock_.isHeldByThisThread());
  for (WaitRegistration* registration = queue.registered_; registration;
       registration = registration->next) {
    if (mayRefuse(*registration) &&
        queue.outcomeOf(*registration) == ImageQueue::Outcome::Waiting) {
      registration->unjudged = true;
    }
  }
}

// ---- What is held up, with every wait held ----

void WaitJudge::collect() {
  counts_ = {};
  images_.clear();
  imageTallies_.clear();
  encoderTallies_.clear();
  encoders_.clear();
  threadless_.clear();
  waits_.clear();
  letGo_.clear();
  touched_.clear();
  deliveries_.clear();

  for (const Encoder* encoder = queue_->encoders_; encoder; encoder = encoder->nextOnQueue_) {
    const uint32_t own = encoder->workerThreads();
    encoders_.append({.encoder = encoder,
                      .threads = own != 0 ? own : uint32_t{encoder->takesLentThreads()},
                      .capacity = encoder->capacity_,
                      .handlerOnly = own == 0 && !encoder->takesLentThreads()});
  }
  std::ranges::sort(encoders_, std::less{}, &EncoderEntry::encoder);
  for (uint32_t index = 0; index < encoders_.size(); ++index) {
    const EncoderEntry& encoder = encoders_[index];
    if (!encoder.handlerOnly && encoder.encoder->workerThreads() == 0) threadless_.append(index);
  }
  collectImages();
  collectTallies();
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
    const auto index = static_cast<uint32_t>(images_.size());
    tallyTasks(images_.append({.image = image,
                               .firstTally = static_cast<uint32_t>(imageTallies_.size()),
                               .unfinished = image->stage_ < Stage::Undelivered,
                               .pending = image->hasPendingTasks()}),
               index);
  }
  counts_.firstWaiting = image;
  counts_.waiting = queue_->waitingCount_;
  for (image = queue_->finished_.head(); image; image = image->next_) {
    ++counts_.finishedToDeliver;
  }
}

// Tasks are handed out in order, so those in flight lie mostly just below the first pending one.
void WaitJudge::tallyTasks(ImageEntry& entry, uint32_t index) {
  const Image& image = *entry.image;
  const std::span<const ImageTask> tasks = image.tasks();
  uint32_t left = image.runningTasks_;
  auto tally = [&](const ImageTask& task) {
    if (task.state != TaskState::Processing) return;
    --left;
    const uint32_t encoder = encoderIndex(task.holder);
    if (encoder == kNone) return;
    EncoderEntry& holder = encoders_[encoder];
    ++holder.tasks;
    if (holder.lastImage != index) {
      holder.lastImage = index;
      holder.lastTally = static_cast<uint32_t>(imageTallies_.size());
      imageTallies_.append({.index = encoder});
    }
    ++imageTallies_[holder.lastTally].tasks;
  };
  const auto firstPending = std::min<size_t>(image.nextTask_, tasks.size());
  for (size_t task = firstPending; task-- > 0 && left != 0;) tally(tasks[task]);
  for (size_t task = firstPending; task < tasks.size() && left != 0; ++task) tally(tasks[task]);
  entry.tallyCount = static_cast<uint32_t>(imageTallies_.size()) - entry.firstTally;
}

// The same tallies by encoder, so that an encoder that moves on again frees its images.
void WaitJudge::collectTallies() {
  for (const Tally& tally : imageTallies_) ++encoders_[tally.index].tallyCount;
  uint32_t first = 0;
  for (EncoderEntry& encoder : encoders_) {
    encoder.firstTally = first;
    first += std::exchange(encoder.tallyCount, 0);
  }
  encoderTallies_.resize(imageTallies_.size());
  for (uint32_t index = 0; index < images_.size(); ++index) {
    const ImageEntry& image = images_[index];
    for (const Tally& tally :
         std::span(imageTallies_).subspan(image.firstTally, image.tallyCount)) {
      EncoderEntry& encoder = encoders_[tally.index];
      encoderTallies_[encoder.firstTally + encoder.tallyCount++] = {.index = index,
                                                                    .tasks = tally.tasks};
    }
  }
}

void WaitJudge::collectWaits() {
  for (WaitRegistration* registration = queue_->registered_; registration;
       registration = registration->next) {
    if (!weighs(*registration)) continue;
    if (queue_->outcomeOf(*registration) != ImageQueue::Outcome::Waiting) continue;
    const auto index = static_cast<uint32_t>(waits_.size());
    WaitEntry& entry = waits_.append({.registration = registration});
    const ImageQueue::Watch* watch = registration->wait->watch_;
    if (watch && &watch->queue_ == queue_) {
      entry.image = imageIndex(*watch->image_);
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
  const Delivery* const repeated = std::unique(
      deliveries_.begin(), deliveries_.end(),
      [](const Delivery& one, const Delivery& other) { return one.image == other.image; });
  deliveries_.truncate(static_cast<size_t>(repeated - deliveries_.begin()));

  for (const WaitEntry& entry : waits_) {
    if (entry.registration->inside) charge(*entry.registration->wait, 1);
  }
}

void WaitJudge::evaluate() {
  for (const ImageEntry& image : images_) {
    if (image.suppliers == 0) continue;
    for (const Tally& tally :
         std::span(imageTallies_).subspan(image.firstTally, image.tallyCount)) {
      encoders_[tally.index].samplesTasks += tally.tasks;
    }
  }
  for (EncoderEntry& encoder : encoders_) {
    encoder.stalled = stalls(encoder);
    if (encoder.stalled) {
      for (const Tally& tally :
           std::span(encoderTallies_).subspan(encoder.firstTally, encoder.tallyCount)) {
        images_[tally.index].stalledTasks += tally.tasks;
      }
    }
    updateTaking(encoder);
  }

  const Image* cursor = queue_->cursor_;
  counts_.flow = counts_.flowingEncoders != 0 || !cursor;
  counts_.nextWaiting = counts_.firstWaiting;
  counts_.walkIndex = cursor ? imageIndex(*cursor) : kNone;
  if (counts_.walkIndex < images_.size()) counts_.walkLeft = pendingTasksOf(*cursor);
  if (!counts_.flow) extendStarts();

  for (ImageEntry& image : images_) {
    image.heldUp = isHeldUp(image);
    counts_.heldUpStarted += image.heldUp;
  }
  advanceFirstHeldUp();
  counts_.saturatedStrict = queue_->saturatedNow(Saturation::Strict);
  counts_.saturatedLoose = queue_->saturatedNow(Saturation::Loose);
  counts_.strictLetGo = !roomStaysFull(/*strict=*/true);
  counts_.looseLetGo = !roomStaysFull(/*strict=*/false);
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
      bool& done = strict ? counts_.strictLetGo : counts_.looseLetGo;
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
  assert(letGo_.size() < waits_.size() && "Each wait is let go once.");
  letGo_.append(wait);  // Never grows: each wait comes once.
}

// The encoders whose threads it is: the one whose handler it is, the one whose pool it belongs to
// (its outermost scope that a caller did not lend), and, if a caller lent it, those without
// threads of their own. Lent to an encoder that has threads of its own, it holds up none of that
// encoder's work.
WaitJudge::Role WaitJudge::roleOf(const CallbackWait& wait) const {
  const Encoder* handler = nullptr;
  const Encoder* pool = nullptr;
  const Encoder* supplies = nullptr;
  bool lent = false;
  for (const CallbackScope* scope = wait.innermost_; scope; scope = scope->outer_) {
    if (scope->queue_ != queue_) continue;
    if (scope->kind_ == CallbackScope::Kind::Handler) {
      handler = scope->encoder_;
    } else if (scope->encoder_) {
      if (scope->kind_ == CallbackScope::Kind::Samples && !supplies) supplies = scope->encoder_;
      if (scope->lent_) {
        lent = true;
      } else {
        pool = scope->encoder_;
      }
    }
  }
  return {.handler = encoderIndex(handler),
          .pool = encoderIndex(pool),
          .supplies = encoderIndex(supplies),
          .lent = lent};
}

// A held thread holds up the images of its callbacks and the deliveries, and the encoders whose
// threads it is.
void WaitJudge::charge(const CallbackWait& wait, int sign) {
  using Kind = CallbackScope::Kind;
  auto adjust = [sign](uint32_t& count, bool by = true) { count += by ? sign : 0; };
  const Role role = roleOf(wait);
  if (role.handler != kNone) adjust(touch(role.handler, sign).heldHandlers);
  // A thread that lends itself while it waits goes on working.
  if (wait.purpose_ != Purpose::Work) {
    auto chargeWorker = [&](uint32_t index) {
      EncoderEntry& encoder = touch(index, sign);
      adjust(encoder.heldWorkers);
      adjust(encoder.heldSuppliers, role.supplies == index);
    };
    if (role.pool != kNone && role.pool != role.handler) chargeWorker(role.pool);
    if (role.lent) {
      for (const uint32_t index : threadless_) chargeWorker(index);
      if (role.supplies != kNone && role.supplies != role.pool &&
          encoders_[role.supplies].encoder->workerThreads() != 0) {
        adjust(touch(role.supplies, sign).lentSuppliers);
      }
    }
  }

  for (const CallbackScope* scope = wait.innermost_; scope; scope = scope->outer_) {
    if (scope->queue_ != queue_) continue;
    switch (scope->kind_) {
      case Kind::Image:
        // Released from within the task's work, its samples keep the task's thread meanwhile.
        if (scope->image_->stage_ == Image::Stage::Running) {
          const uint32_t holder = encoderIndex(scope->encoder_);
          if (holder != kNone) adjust(touch(holder, sign).heldTaskThreads);
        }
        [[fallthrough]];
      case Kind::Samples:
        holdUpImage(*scope->image_, scope->kind_ == Kind::Samples, sign);
        break;
      case Kind::Delivery:
        if (Delivery* delivery = deliveryOf(*scope->image_)) {
          adjust(delivery->threads);
          adjust(counts_.delivering, delivery->threads == (sign > 0 ? 1 : 0));
        }
        adjust(counts_.deliveryThreads, !scope->encoder_);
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

WaitJudge::EncoderEntry& WaitJudge::touch(uint32_t index, int sign) {
  EncoderEntry& encoder = encoders_[index];
  if (sign < 0 && !std::exchange(encoder.touched, true)) touched_.append(index);
  return encoder;
}

// Counts only fall as threads are let go, so a look before they all have fallen frees nothing
// too early; the encoders touched are looked at again at the end.
void WaitJudge::holdUpImage(const Image& image, bool supplies, int sign) {
  const uint32_t index = imageIndex(image);
  if (index >= images_.size()) return;
  ImageEntry& entry = images_[index];
  entry.threads += sign;
  if (supplies) entry.suppliers += sign;
  if (sign > 0) return;
  // Its tasks no longer take a thread each until its samples come.
  if (supplies && entry.suppliers == 0) {
    for (const Tally& tally :
         std::span(imageTallies_).subspan(entry.firstTally, entry.tallyCount)) {
      encoders_[tally.index].samplesTasks -= tally.tasks;
      refreshEncoder(tally.index);
    }
  }
  refreshImage(index);
}

void WaitJudge::refreshImage(uint32_t index) {
  ImageEntry& image = images_[index];
  if (!image.heldUp || isHeldUp(image)) return;
  image.heldUp = false;
  --counts_.heldUpStarted;
  for (uint32_t wait = image.firstWaiter; wait != kNone; wait = waits_[wait].nextOnImage) {
    letGo(wait);
  }
  if (index == counts_.firstHeldUp) advanceFirstHeldUp();
}

// Every change here frees: an encoder only moves on again, flows, or takes more.
void WaitJudge::refreshEncoder(uint32_t index) {
  EncoderEntry& encoder = encoders_[index];
  if (encoder.stalled && !stalls(encoder)) {
    encoder.stalled = false;
    for (const Tally& tally :
         std::span(encoderTallies_).subspan(encoder.firstTally, encoder.tallyCount)) {
      images_[tally.index].stalledTasks -= tally.tasks;
      refreshImage(tally.index);
    }
  }
  updateTaking(encoder);
  refreshFlow();
}

void WaitJudge::updateTaking(EncoderEntry& encoder) {
  const bool takes = encoder.heldHandlers == 0;
  const uint32_t keptSlots = encoder.samplesTasks + encoder.heldTaskThreads;
  const bool flows =
      !encoder.stalled && takes && (encoder.handlerOnly || encoder.capacity > keptSlots);
  if (flows && !encoder.flows) ++counts_.flowingEncoders;
  encoder.flows = flows;
  // Until its slots are full. A device encoder that is stalled takes nothing.
  const uint32_t starts = encoder.stalled && takes && !encoder.handlerOnly
                              ? encoder.capacity - std::min(encoder.capacity, encoder.tasks)
                              : 0;
  counts_.startSlots = counts_.startSlots - encoder.starts + starts;
  encoder.starts = starts;
}

void WaitJudge::refreshFlow() {
  if (counts_.flow) return;
  if (counts_.flowingEncoders == 0) return extendStarts();
  counts_.flow = true;
  for (uint32_t index = 0; index < images_.size(); ++index) refreshImage(index);
  for (uint32_t wait = 0; wait < waits_.size(); ++wait) {
    if (waits_[wait].image == kWaitingImage) letGo(wait);
  }
}

// The tasks that stalled encoders still take come one by one from the cursor: those of started
// images still to hand out, then those of the waiting images, each of which they start.
void WaitJudge::extendStarts() {
  while (counts_.startsUsed < counts_.startSlots) {
    if (counts_.walkLeft == 0 && !walkOn()) return;
    const uint64_t taken = std::min(counts_.walkLeft, counts_.startSlots - counts_.startsUsed);
    counts_.startsUsed += taken;
    counts_.walkLeft -= taken;
  }
}

bool WaitJudge::walkOn() {
  uint32_t& index = counts_.walkIndex;
  while (index < images_.size() && ++index < images_.size()) {
    if (!images_[index].pending) continue;
    counts_.walkLeft = pendingTasksOf(*images_[index].image);
    if (counts_.walkLeft != 0) return true;
  }
  index = kNone;
  for (const Image*& waiting = counts_.nextWaiting; waiting; waiting = waiting->next_) {
    counts_.walkLeft = waiting->plannedTaskCount();
    if (counts_.walkLeft == 0) continue;
    ++counts_.imagesStarted;
    waiting = waiting->next_;
    return true;
  }
  return false;
}

uint32_t WaitJudge::pendingTasksOf(const Image& image) const {
  if (image.stage_ != Image::Stage::Running) return image.plannedTaskCount();
  const std::span<const ImageTask> tasks = image.tasks();
  return static_cast<uint32_t>(
      std::count_if(tasks.begin() + std::min<size_t>(image.nextTask_, tasks.size()), tasks.end(),
                    [](const ImageTask& task) { return task.state == TaskState::Pending; }));
}

// With the order kept, no image from the first held-up one on can be delivered.
void WaitJudge::advanceFirstHeldUp() {
  uint32_t& first = counts_.firstHeldUp;
  while (first < images_.size() && !images_[first].heldUp) ++first;
}

// ---- Verdicts ----

bool WaitJudge::isHeldUp(const ImageEntry& image) const {
  return image.unfinished &&
         (image.threads || image.stalledTasks || (!counts_.flow && image.pending));
}

// Each task of an image whose samples are being supplied takes a thread until they are.
bool WaitJudge::stalls(const EncoderEntry& encoder) {
  if (encoder.handlerOnly) return encoder.heldHandlers != 0 || encoder.samplesTasks != 0;
  const uint32_t waitingForSamples =
      encoder.samplesTasks - std::min(encoder.samplesTasks, encoder.lentSuppliers);
  const uint32_t busy = encoder.heldWorkers - encoder.heldSuppliers +
                        std::max(encoder.heldSuppliers, waitingForSamples);
  return busy >= encoder.threads;
}

bool WaitJudge::staysBlocked(const WaitEntry& wait) const {
  const CallbackWait& blocked = *wait.registration->wait;
  if (blocked.purpose_ == Purpose::Room) return roomStaysFull(blocked.test_ == Saturation::Strict);
  if (wait.image == kWaitingImage) return !counts_.flow;
  return wait.image < images_.size() && images_[wait.image].heldUp;
}

// Whether the images held up alone keep the queue saturated, as it is now.
bool WaitJudge::roomStaysFull(bool strict) const {
  const uint32_t heldUpWaiting = counts_.flow ? 0 : counts_.waiting;
  const auto processing =
      static_cast<uint32_t>(counts_.heldUpStarted + (counts_.flow ? 0 : counts_.imagesStarted));
  if (!strict) {
    return counts_.saturatedLoose &&
           queue_->saturates(Saturation::Loose, counts_.heldUpStarted + heldUpWaiting, processing);
  }
  // Besides the images held up, the strict test counts those that stay undelivered.
  const auto started = static_cast<uint32_t>(images_.size());
  uint32_t counted = counts_.delivering;
  if (!queue_->options_.preserveOrder) {
    // Finished images wait for the delivery thread alone.
    counted += counts_.heldUpStarted + heldUpWaiting +
               (counts_.deliveryThreads ? counts_.finishedToDeliver : 0);
  } else if (counts_.deliveryThreads) {
    counted += started + counts_.waiting;  // Nothing more is delivered.
  } else if (counts_.firstHeldUp < started) {
    counted += started - counts_.firstHeldUp + counts_.waiting;  // Nothing from there on.
  } else {
    counted += heldUpWaiting;
  }
  return counts_.saturatedStrict && queue_->saturates(Saturation::Strict, counted, processing);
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
