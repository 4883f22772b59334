// A context's one queue: it hands the tasks of its images to the encoders, delivers finished images
// to the caller, and tells the caller when to hold back.
#pragma once

#include "common/thread/thread.h"
#include "common/work_queue/work_queue.h"
#include "engine/callback_scope.h"
#include "engine/image_list.h"
#include "engine/wait_judge.h"

namespace velzo::j2k::enc::common {

class CallbackWait;

// A wait inside callbacks as one queue knows it: an entry of the queue's list, guarded by the
// queue's lock. The wait owns it (engine/callback_wait.h).
struct WaitRegistration {
  CallbackWait* wait = nullptr;
  ImageQueue* queue = nullptr;
  bool inside = false;    // The thread is inside the queue's callbacks, so its stop ends the wait.
  bool target = false;    // The queue is the one waited on, and judges the wait.
  bool linked = false;    // Written only by the thread that owns the wait.
  bool refused = false;   // The target's own: its judge found the wait stuck. It stays so.
  bool unjudged = false;  // The target's own: its judge lacked the memory to weigh it. It stays so.
  bool woken = false;     // The target's own: woken with its end since it last went to sleep.
  WaitRegistration* previous = nullptr;
  WaitRegistration* next = nullptr;
};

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
    friend CallbackWait;
    friend WaitJudge;

    void end(bool finished);

    ImageQueue& queue_;
    const Image* image_;
    WorkQueue* sleepsOn_;
    std::atomic<bool> finished_ = false;
    std::atomic<bool> over_ = false;
    Watch* next_;
  };

  // The allocator is the one of the context's host memory.
  explicit ImageQueue(const DeliveryOptions& options, const HostAllocatorCallbacks& allocator = {});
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
  // callback of this queue, which may be what holds the next image up.
  Image* popEncoded(bool blocking);

  bool isSaturated(Saturation test);
  // Also ends once the queue is being stopped.
  void waitForRoom(Saturation test);
  // For a thread inside callbacks, for an image of this queue.
  void waitUntilFinished(const Image& image);

  // Inside callbacks each of the three waits above is registered (engine/callback_wait.h), and so
  // is a thread that lends itself. A stop of the queue waited on, or of one whose callbacks the
  // thread is inside, ends it; a wait for room or for an image is refused if the judge of the queue
  // waited on finds it stuck.

  // How many waits inside callbacks wait on this queue and are neither ended nor refused; for tests
  // that drive them by hand.
  uint32_t waitingInsideCallbacks();

  // Begins the stop: refuses further images, calls off every wait registered here, and says
  // whether all the images added have been delivered.
  bool beginStop();
  // Begins the stop, waits until it has drained, and then releases every thread that waits on it.
  void stop();

 private:
  friend class CallbackWait;
  friend class Encoder;
  friend class WaitJudge;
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
  // `workingFor`, as in CallbackScope, is the encoder whose work finished the image; it then
  // delivers an unordered image itself. Without one, the delivery thread does.
  void imageFinished(ScopedLock& lock, Image& image, const Encoder* workingFor = nullptr);
  void deliverReady(ScopedLock& lock);
  Image* takeEncoded();
  void finishWithCallback(ScopedLock& lock, Image& image, const Encoder* workingFor);
  bool invokeCallback(ScopedLock& lock, Image& image, const Encoder* workingFor);
  void forgetImage();
  void wakeRoomWaiters();
  bool saturatedNow(Saturation test) const;
  bool saturates(Saturation test, uint32_t counted, uint32_t processing) const;
  bool idle() const;

  // Waits inside callbacks, in image_queue_waits.cpp.
  enum class Outcome : uint8_t { Waiting, Answered, CalledOff, Refused, Unjudged };
  // Fails, and leaves the queue as it was, if the judge lacks the memory to weigh the new wait.
  void enroll(WaitRegistration& registration);
  void withdraw(WaitRegistration& registration);
  void unlink(WaitRegistration& registration);
  void delist(WaitRegistration& registration);
  // After each change: judges the waits on this queue, and wakes those whose end came.
  void changed() {
    if (awaited_ != 0) judgeWaits();
  }
  // What ends a wait for room, and a blocking pop.
  bool hasRoom(Saturation test) const { return stopping_ || !saturatedNow(test); }
  bool hasEncoded() const { return !encoded_.empty() || stopped_; }
  void judgeWaits() noexcept;
  void wakeEnded() noexcept;
  static std::string whatFor(const CallbackWait& wait);
  [[noreturn]] void failUnjudged(const CallbackWait& wait) const;
  Image* popEncodedInsideCallbacks();
  Outcome outcomeOf(const WaitRegistration& registration) const;
  template <class Answer, class Failure>
  void waitInsideCallbacks(CallbackWait& wait, Answer answer, Failure failure);

  void run();

  const DeliveryOptions options_;
  std::atomic<uint32_t> runningHandlers_ = 0;

  CriticalSection lock_;  // Guards everything below, and the queue's fields of every image.
  ImageList order_;       // From `add` until an image is finished, or delivered in order.
  ImageList finished_;    // Waiting for the delivery thread, when order does not matter.
  ImageList encoded_;
  Image* cursor_ = nullptr;  // The first image of `order_` that has tasks to hand out.
  Watch* watches_ = nullptr;
  Encoder* encoders_ = nullptr;
  WaitRegistration* registered_ = nullptr;
  uint32_t awaited_ = 0;    // Of those registered, the waits on this queue,
  uint32_t refusable_ = 0;  // and of those, the ones that its judge may refuse.
  WaitJudge judge_;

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
  ConditionVariable roomSignal_;
  ConditionVariable idleSignal_;
  ConditionVariable deliverySignal_;
  ConditionVariable encodedSignal_;
  Thread deliveryThread_;  // Calls the callback; started with the first image.
};

}  // namespace velzo::j2k::enc::common
