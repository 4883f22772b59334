// A context's one queue: it hands the tasks of its images to the encoders, delivers finished images
// to the caller, and tells the caller when to hold back.
#pragma once

#include "common/thread/thread.h"
#include "common/work_queue/work_queue.h"
#include "engine/callback_scope.h"
#include "engine/image_list.h"

namespace velzo::j2k::enc::common {

class EncodedImageCallback {
 public:
  // Runs with no lock held. True passes the image on to `popEncoded`.
  virtual bool onImageEncoded(Image& image) noexcept = 0;

 protected:
  ~EncodedImageCallback() = default;
};

struct DeliveryOptions {
  EncodedImageCallback* callback = nullptr;
  bool preserveOrder = true;
  uint32_t imageLimit = 0;  // Only reported and waited on; 0 means none.
};

// Strict counts finished images until they are destroyed, loose does not.
enum class Saturation { Strict, Loose };

// Its lock is taken before an image's. Nothing is coded or copied under it, and of the caller's
// code only the log and the allocator run there.
class ImageQueue {
 public:
  // Tells a thread that an image is finished, without that thread touching the image, which a
  // callback may have destroyed by then. If the thread sleeps on a work queue, the watch wakes it.
  class Watch {
   public:
    Watch(ImageQueue& queue, const Image& image, WorkQueue* sleepsOn);
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch();

    bool finished() const { return finished_; }
    // Finished, or called off by a stop that ends the wait.
    const std::atomic<bool>& over() const { return over_; }
    void callOff();

   private:
    friend ImageQueue;

    void end(bool finished);

    ImageQueue& queue_;
    const Image* image_;
    WorkQueue* sleepsOn_;
    std::atomic<bool> finished_ = false;
    std::atomic<bool> over_ = false;
    Watch* next_;
  };

  explicit ImageQueue(const DeliveryOptions& options);
  ~ImageQueue() { stop(); }

  // For encoders, which take tasks through Encoder::takeTask.

  // The one way to end a task, whether it succeeded or not; call it exactly once. Afterwards
  // neither the task nor its image may be touched, and nothing may read the image's samples for it.
  // With an image's last task the calling thread completes the image and may run the caller's
  // callbacks, so it must hold no lock.
  void finishTask(ImageTask& task) noexcept;

  // Gives back a task of which nothing has reached the Flusher. If this fails, the task is still
  // the encoder's.
  void returnTask(ImageTask& task);

  // For the context.

  // A refusal leaves the image as it was.
  void add(Image& image, PreparedSettings settings);
  // Destroys the image: now, or after its delivery if that is still to come.
  void remove(Image& image);
  // Null if there is none; when blocking, only once the queue has stopped. Refuses to wait inside a
  // callback, which may be what holds the next image up.
  Image* popEncoded(bool blocking);

  bool isSaturated(Saturation test);
  // Also ends once the queue is closed. Inside callbacks it refuses when the images that the
  // waiting threads hold up would keep the queue saturated by themselves.
  void waitWhileSaturated(Saturation test);
  // For a thread inside callbacks, for an image of this queue: refuses when the waiting threads
  // hold the image up, and fails when a stop ends the wait.
  void waitUntilFinished(const Image& image);

  // Refuses further images and says whether all those added have been delivered.
  bool close();
  // Closes the queue, waits for that, and then releases every thread that waits on it.
  void stop();

 private:
  friend class CallbackWait;
  friend class Encoder;
  using Stage = Image::Stage;

  ImageTask* takeTask(const Encoder& holder, bool blocking);
  void attach(Encoder& encoder);
  void detach(Encoder& encoder);
  void setCapacity(Encoder& encoder, uint32_t capacity);
  // Ends the handing out of tasks for good. Images stay queued until `failAllImages`.
  void interrupt(const char* reason);
  void reclaimTasks(const Encoder& holder);
  // An image with running tasks completes when the last of them is finished.
  void failAllImages(const char* message);

  // All of these run under the lock; those that receive it leave it for a while.
  void ensureAccepting() const;
  void start(ScopedLock& lock, Image& image);
  void advanceCursor();
  void putBack(ImageTask& task);
  // `worker`, as in CallbackScope, is the encoder whose work finished the image; it then delivers
  // an unordered image itself. Without one, the delivery thread does.
  void imageFinished(ScopedLock& lock, Image& image, const Encoder* worker = nullptr);
  void deliverReady(ScopedLock& lock);
  void finishWithCallback(ScopedLock& lock, Image& image, const Encoder* worker);
  bool invokeCallback(ScopedLock& lock, Image& image, const Encoder* worker);
  void forgetImage();
  void signalSpace();
  bool saturatedNow(Saturation test) const;
  bool saturates(Saturation test, uint32_t counted, uint32_t processing) const;
  bool idle() const;

  // Waits inside callbacks, in image_queue_waits.cpp.
  struct HeldUp;
  template <class Step>
  void waitInsideCallbacks(CallbackWait& wait, Step step);
  void park(CallbackScope::Parking& parking);
  void unpark(CallbackScope::Parking& parking);
  void pokeParked(bool cancel = false);
  bool nothingElseEnds(const CallbackWait& caller);
  static bool holds(const CallbackScope::Parking& parking);
  bool staysBlocked(const HeldUp& heldUp, const CallbackWait& wait) const;
  HeldUp findHeldUp();
  void holdUpThread(const CallbackWait& wait, HeldUp& heldUp);
  void holdUpStuckEncoders();
  static bool runsOnHandler(const Encoder& encoder);
  static bool canMoveOn(const Encoder& encoder);
  void countTasksInFlight();

  void run();

  const DeliveryOptions options_;
  std::atomic<uint32_t> runningHandlers_ = 0;

  CriticalSection lock_;  // Guards everything below, and the queue's fields of every image.
  ImageList order_;       // From `add` until an image is finished, or delivered in order.
  ImageList finished_;    // Waiting for the worker, when order does not matter.
  ImageList encoded_;
  Image* cursor_ = nullptr;  // The first image of `order_` that has tasks to hand out.
  Watch* watches_ = nullptr;
  Encoder* encoders_ = nullptr;
  CallbackScope::Parking* parked_ = nullptr;  // The waits inside callbacks, or for images.

  uint64_t lastNumber_ = 0;
  uint32_t heldCount_ = 0;  // Added and not yet destroyed.
  uint32_t waitingCount_ = 0;
  uint32_t processingCount_ = 0;
  uint32_t callbacksInFlight_ = 0;
  int64_t capacity_ = 0;

  bool stopping_ = false;
  bool stopped_ = false;
  bool interrupted_ = false;
  ErrorText interruptReason_;

  ConditionVariable taskSignal_;
  ConditionVariable startedSignal_;
  ConditionVariable spaceSignal_;
  ConditionVariable idleSignal_;
  ConditionVariable workerSignal_;
  ConditionVariable encodedSignal_;
  Thread worker_;  // Calls the callback; started with the first image.
};

}  // namespace velzo::j2k::enc::common
