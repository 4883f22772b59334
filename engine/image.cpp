/*
 * Carries one picture from its settings to a finished codestream. startEncoding opens the output
 * and cuts the picture into tasks, the queue hands these out through nextTask and returnTask, and
 * finish releases everything once they are over. Errors on the way are caught by guard and kept by
 * setError, so later steps ask hasFailed instead of catching. Three locks divide the state: the
 * queue's for the tasks, `lock_` for state and error, `inputLock_` for fetching samples.
 */
#include "engine/image.h"

#include "engine/flusher_slot.h"
#include "engine/image_queue.h"

namespace velzo::j2k::enc::common {

Image::Image(ImagePools& pools, const ObjectLogger& logger)
    : pools_(pools), output_(pools), logger_(logger), customData_(pools.allocators.host) {}

Flusher& Image::flusher() const { return slot_->flusher; }

void Image::ensureConfigurable(const char* message) const {
  if (state() != ImageState::Defined) fail(ErrorCode::InvalidState, message);
}

void* Image::allocateCustomData(size_t size) {
  // Whatever would change the size is refused here, so it cannot change before the allocation.
  if (state() == ImageState::Processing && size != customData_.size()) {
    fail(ErrorCode::InvalidState,
         "Cannot allocate custom data of another size because the image is being coded.");
  }
  return customData_.allocate(size);
}

void Image::setError(const Exception& error) noexcept {
  // The first test spares the lock once an error is known; the second decides between threads that
  // fail at the same time.
  if (hasFailed()) return;
  ScopedLock lock(lock_);
  if (hasFailed()) return;
  error_ = Error(error);
  // Stored after `error_`, with release order: whoever sees hasFailed return true can read the
  // complete error without the lock.
  failed_.store(true, std::memory_order_release);
  logger_.error(error_.message());
}

void Image::setState(ImageState state) {
  // Without the lock, a waiter that has just found the image unfinished could miss the
  // notification and sleep on.
  ScopedLock lock(lock_);
  state_.store(state, std::memory_order_release);
  finished_.notifyAll();
}

void Image::ensureAwaitable() const {
  // Nothing that the library does would ever start it.
  if (state() == ImageState::Defined) {
    fail(ErrorCode::InvalidState, "Image encoding wasn't started yet.");
  }
  if (CallbackScope::holdsUp(*this)) {
    fail(ErrorCode::InvalidState, "Cannot wait for image from one of its callbacks.");
  }
}

void Image::waitUntilFinished() {
  ensureAwaitable();
  // There a stop must be able to end the wait, and the threads waiting may be what holds it up.
  if (CallbackScope::any() && !isFinished()) return queue_->waitUntilFinished(*this);
  ScopedLock lock(lock_);
  finished_.wait(lock, [&] { return isFinished(); });
}

InputSamples Image::acquireInputSamples(const Encoder* workingFor) {
  ScopedLock lock(inputLock_);
  if (inputState_ == InputState::Untouched) {
    // Assumed refused until every step has passed, so a throw from any of them leaves it so and
    // the samples are not fetched a second time.
    inputState_ = InputState::Refused;
    guard([&] {
      const CallbackScope scope(CallbackScope::Kind::Samples, *this, workingFor);
      input_.acquire();
      checkInputSize(*settings_, input_.samples());
      checkInputAlignment(*settings_, input_.samples());
      logger_.debug("Image input samples acquired (", input_.samples().size, " bytes).");
      inputState_ = InputState::Acquired;
    });
  }
  // guard has swallowed the exception, so it is thrown again from `error_`. If the image had
  // failed earlier, that is the earlier error.
  if (inputState_ == InputState::Refused) throw error_;
  return input_.samples();
}

void Image::releaseInputSamples(ImageTask& task) noexcept {
  // Clearing the flag makes a repeated release of the same task harmless to the count.
  if (!std::exchange(task.needsInput, false)) return;
  // fetch_sub gives the count before the decrement: with three tasks it returns 3, 2 and 1, and
  // the one that gets 1 releases the samples.
  if (inputUsers_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  logger_.debug("Releasing image input samples (", input_.samples().size, " bytes).");
  releaseInput(task.holder);
}

// Called for the last user and again by finish, whatever the count, so releasing the input must
// bear repetition.
void Image::releaseInput(const Encoder* workingFor) noexcept {
  const CallbackScope scope(CallbackScope::Kind::Image, *this, workingFor);
  guard([&] { input_.release(); });
}

void Image::startEncoding() noexcept {
  logger_.debug("Image encoding started.");
  guard([&] {
    // Early, so that a short buffer is reported as such and not as a lack of memory for its image.
    if (input_.samples().data) checkInputSize(*settings_, input_.samples());

    slot_ = pools_.flushers.acquire(pools_.allocators.host);
    output_.open(*settings_, slot_->extraChunks);
    slot_->flusher.beginImage(*settings_, output_, logger_);
    buildTasks();
    // Set only after buildTasks succeeds. If anything before it throws, the count stays 0 and
    // tasks() is empty.
    taskCount_ = static_cast<uint32_t>(slot_->taskRecords.size());
    inputUsers_ = taskCount_;
  });
}

// Makes the tasks tile by tile. With joint coding the first three components share a task and each
// further one has its own: four components give two tasks per tile, starting at components 0 and
// 3.
void Image::buildTasks() {
  const uint16_t componentCount = settings_->getComponentCount();
  const bool joint = settings_->data().mct || settings_->isV210();
  if (joint && componentCount < kJointComponents) {
    fail(ErrorCode::InvalidState, "At least 3 components are required when MCT is enabled.");
  }

  NamedBuffer<ImageTask>& tasks = slot_->taskRecords;
  // The slot is reused, so it may still hold the records of an earlier image.
  tasks.clear();
  uint32_t tileIndex = 0;
  for (const Rect tile : tileGrid(*settings_)) {
    // Advances by the size of the task just appended, which is why the step reads the last record.
    for (uint16_t first = 0; first < componentCount; first += tasks.back().componentCount) {
      tasks.append({.image = this,
                    .tileIndex = tileIndex,
                    .area = tile,
                    .firstComponent = first,
                    .componentCount = joint && first == 0 ? kJointComponents : uint16_t{1}});
    }
    enumerateTileComponents(*settings_, tile);
    ++tileIndex;
  }
  if (tasks.empty()) fail(ErrorCode::InvalidState, "Array of tasks for image cannot be empty.");
}

// Has to follow the same split as buildTasks without building anything: four joint components give
// 4 - 3 + 1 = 2 per tile.
uint32_t Image::plannedTaskCount() const {
  const uint16_t componentCount = settings_->getComponentCount();
  const bool joint = settings_->data().mct || settings_->isV210();
  const uint32_t perTile = joint && componentCount >= kJointComponents
                               ? componentCount - kJointComponents + 1
                               : componentCount;
  return static_cast<uint32_t>(tileGrid(*settings_).count()) * perTile;
}

bool Image::hasPendingTasks() const {
  if (stage_ == Stage::Running) return nextTask_ < taskCount_;
  // Before Running the tasks do not exist yet, so an image that waits or starts counts as having
  // some.
  return stage_ == Stage::Waiting || stage_ == Stage::Starting;
}

std::span<ImageTask> Image::tasks() const {
  // The count is tested before `slot_` is touched, as a failed start may have left no slot.
  if (stage_ != Stage::Running || taskCount_ == 0) return {};
  return slot_->taskRecords;
}

// Does not check for an end, so call it only when hasPendingTasks is true for a running image.
ImageTask& Image::nextTask(const Encoder& holder) {
  const std::span<ImageTask> all = tasks();
  ImageTask& task = all[nextTask_];
  task.state = TaskState::Processing;
  task.holder = &holder;
  ++runningTasks_;
  while (nextTask_ < taskCount_ && all[nextTask_].state != TaskState::Pending) ++nextTask_;
  return task;
}

void Image::returnTask(ImageTask& task) {
  if (task.state != TaskState::Processing) {
    fail(ErrorCode::InvalidArgument,
         "Only task for which processing was started but not finished can be returned back.");
  }
  task.state = TaskState::Pending;
  --runningTasks_;
  // Moves back to the returned task if it lies earlier. With tasks 0 to 3 handed out and 1
  // returned, the index drops from 4 to 1; nextTask then gives 1 and skips 2 and 3, still in
  // progress, to reach 4.
  nextTask_ = std::min(nextTask_, static_cast<uint32_t>(&task - tasks().data()));
}

void Image::finish(const Encoder* workingFor) noexcept {
  // First, because the context may still flush code-blocks, which needs the slot and the output.
  // The pointer is cleared before the call.
  if (context_) guard([&] { std::exchange(context_, nullptr)->release(); });
  releaseInput(workingFor);
  if (!hasFailed()) guard([&] { finishCodestream(workingFor); });

  // Asked again, since finishing the codestream may itself have failed the image.
  if (hasFailed()) {
    logger_.error("Image encoding failed: ", error_.message());
    // Discarded first, so that the abort has nothing to join.
    output_.discard();
    // There is no slot if the start failed before it got one.
    if (slot_) slot_->flusher.abort();
  }
  output_.close();
  // The slot goes back for another image, and the settings go with it: neither may be used after
  // finish.
  slot_.reset();
  settings_.reset();
}

void Image::finishCodestream(const Encoder* workingFor) {
  if (!slot_->flusher.isComplete()) {
    fail(ErrorCode::InvalidState,
         "Codestream formatting wasn't completed yet but the image encoding already finished. "
         "Please check your configuration of progression order volumes and/or tile-parts.");
  }
  logger_.info("Image encoding successfully completed (", output_.codestream().size(), " bytes).");
  // Opened only around the copy, the one step here that runs the caller's code. A throw from it
  // still fails the image, through the guard in finish.
  const CallbackScope scope(CallbackScope::Kind::Image, *this, workingFor);
  output_.copyToCallback();
}

}  // namespace velzo::j2k::enc::common
