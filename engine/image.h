// One picture to encode: its settings, input, output, tasks, state and first error.
#pragma once

#include <atomic>

#include "common/logger.h"
#include "engine/custom_data.h"
#include "engine/image_pools.h"
#include "engine/image_task.h"
#include "engine/input_buffer.h"
#include "engine/output_buffer.h"

namespace velzo::j2k::enc::common {

class Flusher;
class ImageQueue;

// Only ever grows.
enum class ImageState : uint32_t { Defined = 1, Processing, Done, Failed };

// A backend's working state for one image, shared by all of its tasks.
class ImageContext {
 public:
  // Runs once, after the image's last task and with no lock held, also when the image has failed.
  // It may still flush code-blocks. What it throws fails the image.
  virtual void release() = 0;

 protected:
  ~ImageContext() = default;
};

class Image {
 public:
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // For encoders: any thread may call these for as long as it holds a task of the image.

  uint64_t number() const { return number_; }
  const CommonSettings& settings() const { return *settings_; }
  uint32_t taskCount() const { return taskCount_; }
  Flusher& flusher() const;
  const CustomData& customData() const { return customData_; }
  const Logger& logger() const { return logger_; }
  uint64_t requiredInputSize() const { return enc::common::requiredInputSize(*settings_); }

  // The first call fetches and checks the samples. A failure fails the image and is thrown to every
  // caller. They stay valid until each task has released them or has been finished. `workingFor` is
  // as in CallbackScope.
  InputSamples acquireInputSamples(const Encoder* workingFor = nullptr);
  // Optional: lets the samples go before the task is finished.
  void releaseInputSamples(ImageTask& task) noexcept;

  // The first call stores what `create` returns, an ImageContext&; every call returns that.
  template <class Create>
  ImageContext& imageContext(Create&& create) {
    ScopedLock lock(lock_);
    if (!context_) context_ = &create();
    return *context_;
  }

  // The first error stays, and makes the image end as failed. Its tasks must still be finished.
  void setError(const Exception& error) noexcept;
  bool hasFailed() const { return failed_.load(std::memory_order_acquire); }

  // Runs `step` and makes whatever it throws the image's error.
  template <class Step>
  void guard(Step&& step) noexcept {
    try {
      step();
    } catch (const Exception& error) {
      setError(error);
    } catch (...) {
      setError(MessageException(ErrorCode::System, "Unknown exception."));
    }
  }

  // For the image's owner.

  ImageState state() const { return state_.load(std::memory_order_acquire); }
  bool isFinished() const { return state() >= ImageState::Done; }
  // Fails where a wait would never end: for an image never passed to encode, and inside one of the
  // image's own callbacks.
  void ensureAwaitable() const;
  void waitUntilFinished();
  // Once it is finished: 0, or the code of `error`.
  int status() const { return hasFailed() ? static_cast<int>(error_.code()) : 0; }
  const Exception& error() const { return error_; }
  // Once it is done.
  std::span<uint8_t> getOutputCodestream() const { return output_.codestream(); }
  // Keeps a block of the same size. Another size replaces it, but not while the image is being
  // coded, when a callback may hold the block.
  void* allocateCustomData(size_t size);

 protected:
  Image(ImagePools& pools, const ObjectLogger& logger);
  ~Image() = default;

  // Frees the object that the image is part of.
  virtual void destroy() noexcept = 0;

  // Fails with the message unless the image is still to be queued.
  void ensureConfigurable(const char* message) const;

  ImagePools& pools_;
  InputBuffer input_;
  OutputBuffer output_;

 private:
  friend class CallbackScope;
  friend class ImageList;
  friend class ImageQueue;
  friend class WaitJudge;

  // How far the queue has taken the image.
  enum class Stage : uint8_t {
    NotQueued,
    Waiting,
    Starting,    // Its tasks are being built.
    Running,     // Its tasks are being handed out and coded.
    Completing,  // One thread has it to itself, for `finish`.
    Undelivered,
    InCallback,
    Encoded,  // On the list that the caller polls.
    WithCaller,
  };

  // Both run without the queue's lock, on the one thread that has the image at that stage.
  void startEncoding() noexcept;
  void finish(const Encoder* workingFor) noexcept;
  void buildTasks();
  // How many tasks `buildTasks` makes.
  uint32_t plannedTaskCount() const;
  void finishCodestream(const Encoder* workingFor);
  void releaseInput(const Encoder* workingFor) noexcept;

  // These run under the queue's lock.
  bool hasPendingTasks() const;
  std::span<ImageTask> tasks() const;
  ImageTask& nextTask(const Encoder& holder);
  void returnTask(ImageTask& task);
  void setState(ImageState state);

  const ObjectLogger logger_;
  CustomData customData_;
  PreparedSettings settings_;
  Pool<FlusherSlot>::Lease slot_;
  ImageQueue* queue_ = nullptr;
  uint64_t number_ = 0;
  uint32_t taskCount_ = 0;

  CriticalSection lock_;  // Guards the context, the writing of the error, and changes of state.
  ConditionVariable finished_;
  std::atomic<ImageState> state_ = ImageState::Defined;
  ImageContext* context_ = nullptr;
  std::atomic<bool> failed_ = false;
  Error error_{ErrorCode::System};

  CriticalSection inputLock_;  // Held while the samples are acquired.
  enum class InputState : uint8_t { Untouched, Acquired, Refused } inputState_{};
  std::atomic<uint32_t> inputUsers_ = 0;

  // Guarded by the queue's lock.
  Stage stage_ = Stage::NotQueued;
  bool removed_ = false;   // The caller has destroyed it; the queue frees it after its delivery.
  uint32_t nextTask_ = 0;  // The first pending one.
  uint32_t runningTasks_ = 0;
  Image* previous_ = nullptr;
  Image* next_ = nullptr;
};

}  // namespace velzo::j2k::enc::common
