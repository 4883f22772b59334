/*
 * Moves images from `add` through encoding to delivery, with `stage_` recording how far each has
 * come. Encoders take tasks at `cursor_`, and the thread that leaves an image with no task pending
 * or running completes it in `imageFinished`. Delivery then runs the callback, if there is one,
 * and puts the image on `encoded_` unless it was removed or the callback kept it. One lock guards
 * the lists, counts and stages. It is left while an image is started, finished or in its callback,
 * so the stage is set before each such gap to tell other threads what is going on.
 */
#include "engine/image_queue.h"

#include "engine/callback_wait.h"
#include "engine/encoder.h"

namespace velzo::j2k::enc::common {
namespace {

// Fewer images than this never saturate a context, whatever its encoders' capacity.
constexpr uint32_t kLeastSaturatingImages = 4;

}  // namespace

ImageQueue::Watch::Watch(ImageQueue& queue, const Image& image, WorkQueue* sleepsOn)
    : queue_(queue), image_(&image), sleepsOn_(sleepsOn) {
  // The test and the linking share one hold of the lock under which `imageFinished` walks the
  // watches, so a finish cannot slip in between unseen.
  ScopedLock lock(queue_.lock_);
  if (image.isFinished()) end(/*finished=*/true);
  next_ = std::exchange(queue_.watches_, this);
}

void ImageQueue::Watch::callOff() { end(/*finished=*/false); }

void ImageQueue::Watch::end(bool finished) {
  // Set before `over_`, so a thread that sees the watch over can already tell a finish from a
  // calling off. A later `callOff` leaves it true.
  if (finished) finished_ = true;
  over_ = true;
  if (sleepsOn_) sleepsOn_->wakeWaiters();
}

ImageQueue::Watch::~Watch() {
  ScopedLock lock(queue_.lock_);
  Watch** link = &queue_.watches_;
  while (*link != this) link = &(*link)->next_;
  *link = next_;
}

ImageQueue::ImageQueue(const DeliveryOptions& options, const HostAllocatorCallbacks& allocator)
    : options_(options), judge_(allocator), deliveryThread_([this] { run(); }) {}

// ---- Adding and removing ----

void ImageQueue::add(Image& image, PreparedSettings settings) {
  ScopedLock lock(lock_);
  ensureAccepting();
  if (image.stage_ != Stage::NotQueued) {
    fail(ErrorCode::InvalidState, "Image #", image.number_,
         image.removed_ ? " processing was already started." : " was already added some queue.");
  }
  // Here a thread that cannot be created is still an error that the caller can be told of.
  if (options_.callback && !deliveryThread_.started()) deliveryThread_.start();

  image.settings_ = std::move(settings);
  image.queue_ = this;
  // Numbers start at 1 and rise along `order_`, which lets `putBack` compare positions by number.
  image.number_ = ++lastNumber_;
  image.stage_ = Stage::Waiting;
  image.setState(ImageState::Processing);
  order_.append(image);
  // A null cursor means that no earlier image has tasks to hand out. Otherwise the cursor reaches
  // this image through `next_`.
  if (!cursor_) cursor_ = &image;
  ++heldCount_;
  ++waitingCount_;
  taskSignal_.notifyOne();
  changed();
}

void ImageQueue::ensureAccepting() const {
  constexpr const char* kRefusal = "Cannot add image because the ImageQueue ";
  if (stopped_) fail(ErrorCode::InvalidState, kRefusal, "has been already stopped.");
  if (interrupted_) {
    fail(ErrorCode::InvalidState, kRefusal, "has been interrupted: ", interruptReason_.view());
  }
  if (stopping_) fail(ErrorCode::InvalidState, kRefusal, "is being stopped.");
}

void ImageQueue::remove(Image& image) {
  ScopedLock lock(lock_);
  if (image.stage_ == Stage::NotQueued) {
    lock.release();
    return image.destroy();
  }
  if (!image.isFinished()) {
    fail(ErrorCode::InvalidState, "Cannot delete image because it is being coded.");
  }
  // An undelivered image is only marked here; `finishWithCallback` then gives up its place in
  // `heldCount_` and destroys it. A second removal changes nothing, so the count drops once for
  // each image.
  if (std::exchange(image.removed_, true) || image.stage_ == Stage::Undelivered) return;
  forgetImage();
  if (image.stage_ == Stage::Encoded) encoded_.remove(image);
  // During its callback the image is still in use, so `finishWithCallback` destroys it when the
  // callback returns.
  if (image.stage_ != Stage::InCallback) image.destroy();
}

void ImageQueue::forgetImage() {
  --heldCount_;
  wakeRoomWaiters();
}

void ImageQueue::wakeRoomWaiters() {
  roomSignal_.notifyAll();
  changed();
}

// ---- Tasks ----

ImageTask* ImageQueue::takeTask(const Encoder& holder, bool blocking) {
  ScopedLock lock(lock_);
  // Waiting and starting both leave the lock, so the cursor and its stage are read afresh on each
  // round.
  while (!interrupted_) {
    if (!cursor_) {
      if (!blocking || stopped_) break;
      taskSignal_.wait(lock);
    } else if (cursor_->stage_ == Stage::Waiting) {
      start(lock, *cursor_);
    } else if (cursor_->stage_ == Stage::Starting) {
      // Another thread is starting this image outside the lock. Even a call that is not blocking
      // waits here, as the cursor does not pass an image that is being started.
      startedSignal_.wait(lock);
    } else {
      ImageTask& task = cursor_->nextTask(holder);
      advanceCursor();
      // The encoder may now hold the task up, or a wait may have lost what could end it.
      changed();
      // An image wakes one encoder; each that leaves work behind wakes the next.
      if (cursor_) taskSignal_.notifyOne();
      return &task;
    }
  }
  return nullptr;
}

void ImageQueue::start(ScopedLock& lock, Image& image) {
  image.stage_ = Stage::Starting;
  --waitingCount_;
  ++processingCount_;
  wakeRoomWaiters();
  {
    ScopedUnlock unlock(lock);
    image.startEncoding();
  }
  image.stage_ = Stage::Running;
  startedSignal_.notifyAll();
  // An image without tasks gets no `finishTask` to complete it, so it is completed here. The
  // cursor moves off first, because completion may unlink the image and leaves the lock.
  if (image.hasPendingTasks()) return;
  advanceCursor();
  imageFinished(lock, image);
}

void ImageQueue::advanceCursor() {
  while (cursor_ && !cursor_->hasPendingTasks()) cursor_ = cursor_->next_;
}

void ImageQueue::returnTask(ImageTask& task) {
  constexpr const char* kRefusal = "Cannot return image task because the ImageQueue ";
  ScopedLock lock(lock_);
  if (stopped_) fail(ErrorCode::InvalidState, kRefusal, "has been already stopped.");
  if (interrupted_) fail(ErrorCode::InvalidState, kRefusal, "has been interrupted.");
  putBack(task);
  changed();
}

void ImageQueue::putBack(ImageTask& task) {
  Image& image = *task.image;
  image.returnTask(task);
  // The cursor only moves back: with it at #7, a task returned for #5 moves it to #5, while one
  // returned for #9 leaves it, as #9 is still ahead.
  if (!cursor_ || image.number_ < cursor_->number_) cursor_ = &image;
  taskSignal_.notifyOne();
}

void ImageQueue::reclaimTasks(const Encoder& holder) {
  ScopedLock lock(lock_);
  for (Image* image = order_.head(); image; image = image->next_) {
    for (ImageTask& task : image->tasks()) {
      if (task.state == TaskState::Processing && task.holder == &holder) putBack(task);
    }
  }
  changed();
}

void ImageQueue::finishTask(ImageTask& task) noexcept {
  Image& image = *task.image;
  // This comes before the count drops: after that, another thread may finish the last task, and
  // the image may be destroyed.
  image.releaseInputSamples(task);

  ScopedLock lock(lock_);
  task.state = TaskState::Finished;
  // No running task is not enough: if 2 of 4 tasks were taken and both are finished, the other 2
  // are still to be handed out.
  if (--image.runningTasks_ == 0 && !image.hasPendingTasks()) {
    imageFinished(lock, image, task.holder);
  } else {
    changed();  // The encoder has room for another task.
  }
}

// ---- Completion and delivery ----

void ImageQueue::imageFinished(ScopedLock& lock, Image& image, const Encoder* workingFor) {
  // `failAllImages` completes only images in stage Running, so it passes over this one while the
  // lock is left.
  image.stage_ = Stage::Completing;
  {
    ScopedUnlock unlock(lock);
    image.finish(workingFor);
  }
  image.stage_ = Stage::Undelivered;
  image.setState(image.hasFailed() ? ImageState::Failed : ImageState::Done);
  --processingCount_;
  for (Watch* watch = watches_; watch; watch = watch->next_) {
    if (watch->image_ == &image) watch->end(/*finished=*/true);
  }
  if (!options_.preserveOrder) {
    order_.remove(image);
    if (!workingFor) finished_.append(image);
  }
  // Once the image is where its delivery will find it, so that the judge counts it there.
  wakeRoomWaiters();

  if (!options_.preserveOrder && workingFor) return finishWithCallback(lock, image, workingFor);
  if (options_.callback) {
    deliverySignal_.notifyOne();
  } else {
    deliverReady(lock);
  }
}

void ImageQueue::deliverReady(ScopedLock& lock) {
  ImageList& list = options_.preserveOrder ? order_ : finished_;
  // In order, a finished image waits for those before it: if #2 finishes first, the loop stops at
  // #1, and once #1 is finished it delivers both.
  while (!list.empty() && list.head()->stage_ == Stage::Undelivered) {
    Image& image = *list.head();
    list.remove(image);
    // Only the delivery thread delivers from these lists to a callback.
    finishWithCallback(lock, image, /*workingFor=*/nullptr);
  }
}

void ImageQueue::finishWithCallback(ScopedLock& lock, Image& image, const Encoder* workingFor) {
  // The removal came before the delivery and left the count alone. The image still goes to the
  // callback.
  if (image.removed_) forgetImage();
  const bool passOn = !options_.callback || invokeCallback(lock, image, workingFor);
  // Read again, since the image may have been removed while the callback ran without the lock.
  if (image.removed_) {
    image.destroy();
  } else if (passOn) {
    image.stage_ = Stage::Encoded;
    encoded_.append(image);
    encodedSignal_.notifyAll();
    changed();
  } else {
    image.stage_ = Stage::WithCaller;
  }
  if (idle()) idleSignal_.notifyAll();
}

bool ImageQueue::invokeCallback(ScopedLock& lock, Image& image, const Encoder* workingFor) {
  image.stage_ = Stage::InCallback;
  // The image is on no list during its callback, so this count alone keeps `idle` false and a stop
  // waiting.
  ++callbacksInFlight_;
  bool passOn = false;
  {
    ScopedUnlock unlock(lock);
    const CallbackScope scope(*this, image, workingFor);
    passOn = options_.callback->onImageEncoded(image);
  }
  --callbacksInFlight_;
  return passOn;
}

void ImageQueue::run() {
  ScopedLock lock(lock_);
  // Delivers before the first wait, since a signal sent before the thread got here is lost.
  // `stopped_` is tested after each delivery, which may have left the lock.
  for (deliverReady(lock); !stopped_; deliverReady(lock)) deliverySignal_.wait(lock);
}

Image* ImageQueue::popEncoded(bool blocking) {
  if (blocking && CallbackScope::any()) return popEncodedInsideCallbacks();
  ScopedLock lock(lock_);
  while (blocking && !hasEncoded()) encodedSignal_.wait(lock);
  // Images already on `encoded_` can still be popped after a stop; null follows once they are
  // gone.
  return takeEncoded();
}

Image* ImageQueue::takeEncoded() {
  Image* image = encoded_.head();
  if (image) {
    encoded_.remove(*image);
    image->stage_ = Stage::WithCaller;
  }
  return image;
}

// ---- Flow control ----

bool ImageQueue::isSaturated(Saturation test) {
  ScopedLock lock(lock_);
  return saturatedNow(test);
}

bool ImageQueue::saturatedNow(Saturation test) const {
  // Reports room so that waits for it end; `add` then refuses the image with the reason.
  if (stopped_ || interrupted_) return false;
  const uint32_t counted =
      test == Saturation::Strict ? heldCount_ : waitingCount_ + processingCount_;
  return saturates(test, counted, processingCount_);
}

// Of the images counted, those not being encoded count against the encoders' capacity.
bool ImageQueue::saturates(Saturation test, uint32_t counted, uint32_t processing) const {
  if (options_.imageLimit != 0 && counted >= options_.imageLimit) return true;
  const int64_t backlog = int64_t{counted} - processing;
  // With a capacity of 3, loose room is 3 but the least backlog of 4 decides: 5 images with 2
  // processing leave 3, not saturated, and 6 leave 4, saturated. Strict room is 6, so a backlog of
  // 4 is not enough there.
  const int64_t room = test == Saturation::Strict ? 2 * capacity_ : capacity_;
  return backlog >= kLeastSaturatingImages && backlog >= room;
}

void ImageQueue::attach(Encoder& encoder) {
  ScopedLock lock(lock_);
  encoder.nextOnQueue_ = std::exchange(encoders_, &encoder);
}

void ImageQueue::detach(Encoder& encoder) {
  ScopedLock lock(lock_);
  Encoder** link = &encoders_;
  while (*link != &encoder) link = &(*link)->nextOnQueue_;
  *link = encoder.nextOnQueue_;
}

void ImageQueue::setCapacity(Encoder& encoder, uint32_t capacity) {
  ScopedLock lock(lock_);
  // Applies only the difference, widened to signed 64 bits so that going from 8 to 3 adds -5 and
  // does not wrap.
  capacity_ += int64_t{capacity} - encoder.capacity_;
  encoder.capacity_ = capacity;
  wakeRoomWaiters();
}

// ---- Stopping ----

bool ImageQueue::idle() const {
  // `encoded_` is left out: a stop waits for delivery, not for the caller to pop.
  return order_.empty() && finished_.empty() && callbacksInFlight_ == 0;
}

bool ImageQueue::beginStop() {
  ScopedLock lock(lock_);
  // Before the stop waits for the callbacks, some of which may be waiting.
  if (!std::exchange(stopping_, true)) {
    roomSignal_.notifyAll();
    // Runs once, though `stop` repeats this function as its wait condition. A wait registered
    // later is called off by `enroll`.
    for (WaitRegistration* entry = registered_; entry; entry = entry->next) {
      entry->wait->callOff(entry->inside);
    }
    changed();
  }
  return idle();
}

void ImageQueue::stop() {
  ScopedLock lock(lock_);
  idleSignal_.wait(lock, [&] { return beginStop(); });
  // Only the first stop to get here joins the thread, so the destructor may follow an explicit
  // stop.
  if (std::exchange(stopped_, true)) return;
  for (ConditionVariable* signal :
       {&taskSignal_, &roomSignal_, &deliverySignal_, &encodedSignal_}) {
    signal->notifyAll();
  }
  changed();
  // The delivery thread needs the lock to wake and see `stopped_`, so joining under it would
  // deadlock.
  lock.release();
  if (deliveryThread_.started()) deliveryThread_.join();
}

// The delivery thread stays until `stop`: it has the images to deliver that fail from here on.
void ImageQueue::interrupt(const char* reason) {
  ScopedLock lock(lock_);
  // The first interruption wins, and its reason is the one that `add` reports.
  if (std::exchange(interrupted_, true)) return;
  interruptReason_ << reason;
  taskSignal_.notifyAll();
  wakeRoomWaiters();
}

void ImageQueue::failAllImages(const char* message) {
  ScopedLock lock(lock_);
  cursor_ = nullptr;
  for (Image* image = order_.head(); image; image = image->next_) {
    if (image->stage_ == Stage::Waiting) {
      // Counted as processing although never started, because `imageFinished` takes every image
      // off that count.
      image->stage_ = Stage::Running;
      --waitingCount_;
      ++processingCount_;
    }
    if (image->stage_ != Stage::Running) continue;
    image->setError(MessageException(ErrorCode::System, message));
    image->nextTask_ = image->taskCount_;
  }

  // Completing an image leaves the lock, so the search starts over each time.
  for (Image* image = order_.head(); image;) {
    // With tasks still running, the last `finishTask` completes the image instead. Starting over
    // comes to an end, since a completed image is no longer in stage Running.
    if (image->stage_ == Stage::Running && image->runningTasks_ == 0) {
      imageFinished(lock, *image);
      image = order_.head();
    } else {
      image = image->next_;
    }
  }
}

}  // namespace velzo::j2k::enc::common
