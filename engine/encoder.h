// The base of every backend's encoder: its handler thread, and what happens when that fails.
#pragma once

#include <optional>

#include "engine/image_queue.h"

namespace velzo::j2k::enc::common {

// What a context gives each of its encoders. It outlives them.
struct EncoderEnvironment {
  ImageQueue& queue;
  HostAllocatorCallbacks allocator;
  velzo_j2k_enc_ctx* context = nullptr;  // Only named in log lines.
};

// One thread at a time starts and stops it, and a started encoder is stopped before it is
// destroyed.
class Encoder {
 public:
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  virtual ~Encoder();

  virtual void start();
  // After `start`: returns once the encoder takes images, or throws what keeps it from that.
  virtual void waitUntilReady() {}
  // Stops the shared queue, which first drains, and joins the handler thread. May be repeated, and
  // may come without `start`.
  virtual void stop();

  // The kind of host memory from which it reads samples best.
  virtual MemoryKind getMemoryKind() const { return MemoryKind::Host; }

  // Its own threads besides its handler that run its work; with none, the handler does it all,
  // unless callers lend it their threads.
  virtual uint32_t workerThreads() const { return 0; }
  virtual bool takesLentThreads() const { return false; }

  // Once stopped: the error that ended `run`, if one did.
  const std::optional<Error>& failure() const { return failure_; }

  ImageQueue& queue() const { return queue_; }
  const HostAllocatorCallbacks& allocator() const { return allocator_; }
  const Logger& logger() const { return logger_; }

  // For the handler thread. Null if there is none; when blocking, only once the queue has stopped
  // or was interrupted. Tasks come image by image, also those of an image that has failed.
  ImageTask* takeTask(bool blocking) { return queue_.takeTask(*this, blocking); }

 protected:
  explicit Encoder(const EncoderEnvironment& environment);

  // The handler thread's loop, which ends when a blocking `takeTask` gives null. An exception
  // brings the whole context down, so a failure that concerns one image goes to Image::setError
  // instead.
  virtual void run() = 0;

  // True if other threads finish the tasks that `run` took. Otherwise the queue takes back whatever
  // tasks are unfinished when `run` ends; by then no device may still be reading their samples.
  virtual bool tasksOutliveRun() const { return false; }

  // How many images this encoder adds to what the queue wants to have waiting.
  void setCapacity(uint32_t capacity);

 private:
  friend ImageQueue;
  friend class WaitJudge;

  void handlerMain() noexcept;
  void runGuarded() noexcept;

  ImageQueue& queue_;
  const HostAllocatorCallbacks allocator_;
  const ObjectLogger logger_;
  uint32_t capacity_ = 0;  // Guarded by the queue's lock.
  std::optional<Error> failure_;
  Encoder* nextOnQueue_ = nullptr;
  Thread handler_;
};

}  // namespace velzo::j2k::enc::common
