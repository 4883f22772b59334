// Finds the waits inside callbacks that nothing but each other could end, so that they are refused
// instead of hanging.
//
// Words. A thread is held while the judge counts its wait among the stuck; what a held thread keeps
// from moving on is held up; a wait that the judge takes out of the stuck set is let go. An encoder
// stalls when every thread that runs its work is held, and flows when it moves on and keeps taking
// tasks for good.
//
// The rule. A thread parked in a wait inside callbacks holds up what it stands for in the queue:
// the unfinished images whose callbacks it is in, with their samples if it is supplying them; the
// deliveries, if it is the delivery thread or delivers an image; an encoder's handler; and one of
// the threads that run an encoder's work. A stalled encoder holds up each image of which it has a
// task in flight; a stalled CPU encoder whose handler is free still takes tasks, and so starts
// waiting images, until its image limit is reached. When no encoder flows, every image with tasks
// still to hand out is held up. A wait stays blocked when what is held up keeps it so: room that
// the held-up images alone would fill, or an image that is held up itself.
//
// The judge starts from every parked wait held, lets go of each wait that would not stay blocked,
// and with it of what its thread held up, until none is left to let go. The waits that remain are
// stuck on each other: each is refused.
//
// Which waits. A queue judges the waits that wait on it. It may refuse a wait for room and a wait
// for one of its images. It counts a lending wait for one of its images, whose thread goes on
// working but still holds up what its callbacks hold up, and never refuses it. It does not count a
// wait for an encoded image, nor a lending wait without an image or for another queue's image:
// those end only through what other threads do, or at a stop. A wait on another queue holds up
// nothing here, whatever callbacks its thread is inside.
//
// Why it is right. Holding more threads can only hold up more. So letting a wait go never keeps
// another blocked, the order of letting go does not matter, and what remains is the largest set of
// waits of which none can end unless another of them does first, as the rule counts. The rule
// counts more than is held up in two places, and there a wait is refused although another thread
// would end it: an encoder without threads of its own counts one lent thread however many lend to
// it, so a second lender's work is not seen; and a delivery callback holds up its image until the
// image is destroyed, so a destroy that another thread would still do is not counted on. The public
// header says both. It also weighs the lasting state alone: room that would come only for a moment,
// while an image that cannot yet be delivered in order is being encoded, or when an image fails as
// it starts, is not counted on.
//
// Its cost. A queue runs it only while a wait that it may refuse is registered. One run reads, once
// each, the started images with their tasks in flight (tallied from the first pending task down),
// the pending tasks of the first image with tasks to hand out and of each image that a stalled
// encoder reaches, the finished images still to deliver, the encoders, and the registered waits
// with the scopes of their threads, and for each lent thread the encoders without threads of their
// own. It sorts the encoders and the deliveries, and finds an image, an encoder or a delivery by
// halving a sorted list, so a run takes time n log n in those counts. Each wait is let go once, and
// each image and encoder freed once; debug builds assert the first. It allocates only to grow its
// scratch. With none to be had it cannot tell which waits are stuck, and leaves the verdicts as
// they were: its queue then fails the new wait that it was to weigh, or else every wait that it may
// refuse, so that none is left to hang.
//
// Locks. It runs under the lock of the queue that it judges, which guards all that it reads: the
// queue's lists and counts, the queue's fields of images, tasks and encoders, and the queue's
// registrations. The scopes that it reads do not change while their thread is registered, nor do
// the settings of a queued image. It takes no lock itself; debug builds assert that the queue's is
// held.
#pragma once

#include <optional>

#include "common/memory/named_buffer.h"
#include "common/namespaces.h"

namespace velzo::j2k::enc::common {

class CallbackWait;
class Encoder;
class Image;
class ImageQueue;
struct WaitRegistration;

class WaitJudge {
 public:
  explicit WaitJudge(const HostAllocatorCallbacks& allocator);

  // Whether the judge of the queue counts the wait, and whether it may refuse it: all that it
  // counts but lending ones.
  static bool weighs(const WaitRegistration& registration);
  static bool mayRefuse(const WaitRegistration& registration);
  // Marks as refused every wait on the queue that is stuck. Without the memory for its scratch it
  // keeps the allocation's error, changes nothing, and returns false.
  bool judge(const ImageQueue& queue) noexcept;
  // Marks as unjudged every wait on the queue that `judge` could refuse.
  void markUnjudged(const ImageQueue& queue) noexcept;
  // The error of the last allocation that `judge` lacked.
  const Exception& shortage() const { return *shortage_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kWaitingImage = UINT32_MAX - 1;

  // A started image of the queue, in the order of the queue.
  struct ImageEntry {
    const Image* image = nullptr;
    uint32_t threads = 0;       // Held threads inside its callbacks.
    uint32_t suppliers = 0;     // Of those, the ones supplying its samples.
    uint32_t stalledTasks = 0;  // Its tasks in flight on stalled encoders.
    uint32_t firstTally = 0;    // Its tasks in flight, encoder by encoder, in `imageTallies_`.
    uint32_t tallyCount = 0;
    uint32_t firstWaiter = kNone;  // The waits for it, linked through WaitEntry::nextOnImage.
    bool unfinished = false;
    bool pending = false;  // Has tasks to hand out.
    bool heldUp = false;
  };

  struct EncoderEntry {
    const Encoder* encoder = nullptr;
    uint32_t threads = 0;  // That run its work: its own, or the one lent to it; none for a device.
    uint32_t capacity = 0;
    bool handlerOnly = false;  // Its handler does all of its work.
    uint32_t heldHandlers = 0;
    uint32_t heldWorkers = 0;
    uint32_t heldSuppliers = 0;    // Of those, the ones supplying an image's samples.
    uint32_t lentSuppliers = 0;    // Lent threads supplying samples for its tasks, besides its own.
    uint32_t tasks = 0;            // In flight.
    uint32_t samplesTasks = 0;     // Of those, of images whose samples a held thread supplies.
    uint32_t heldTaskThreads = 0;  // Of the others, those whose own thread is held.
    uint32_t firstTally = 0;       // Its images, in `encoderTallies_`.
    uint32_t tallyCount = 0;
    uint32_t lastImage = kNone;  // While tasks are tallied: the image of its last tally,
    uint32_t lastTally = 0;      // and where that is.
    bool stalled = false;
    bool touched = false;  // On `touched_`.
    bool flows = false;
    uint32_t starts = 0;  // Tasks that it still takes while it is stalled.
  };

  // The tasks in flight that one image has on one encoder.
  struct Tally {
    uint32_t index = 0;  // Of the encoder among an image's tallies, of the image among an
                         // encoder's.
    uint32_t tasks = 0;
  };

  struct WaitEntry {
    WaitRegistration* registration = nullptr;
    uint32_t image = kNone;  // What a wait for an image waits for: an entry, a waiting image, or
                             // none when it is another queue's.
    uint32_t nextOnImage = kNone;
    bool stuck = true;
  };

  struct Delivery {
    const Image* image = nullptr;
    uint32_t threads = 0;
  };

  // What a waiting thread stands for in the queue, from its scopes.
  struct Role {
    uint32_t handler = kNone;   // The encoder whose handler it is.
    uint32_t pool = kNone;      // The encoder of whose own threads it is one.
    uint32_t supplies = kNone;  // The encoder whose task's samples it supplies.
    bool lent = false;          // A caller lent it.
  };

  // What one run finds, from scratch each time.
  struct Counts {
    const Image* firstWaiting = nullptr;  // The first image of the queue that is not started.
    uint32_t waiting = 0;                 // Images not started.
    uint32_t finishedToDeliver = 0;       // Left to the delivery thread.
    bool saturatedStrict = false;
    bool saturatedLoose = false;

    bool flow = false;  // Some encoder flows, or there is no task to hand out.
    uint32_t flowingEncoders = 0;
    uint64_t startSlots = 0;  // Tasks that stalled encoders still take.
    uint64_t startsUsed = 0;
    // Where the taking of those tasks has come to, image by image from the cursor: an entry,
    // then the waiting images, each of which it starts.
    uint32_t walkIndex = kNone;  // Past the entries once it is kNone.
    const Image* nextWaiting = nullptr;
    uint64_t walkLeft = 0;  // Tasks of that image still to take.
    uint32_t imagesStarted = 0;

    uint32_t heldUpStarted = 0;  // Unfinished started images held up.
    uint32_t delivering = 0;     // Delivered images held in their callbacks, not yet destroyed.
    uint32_t deliveryThreads = 0;
    uint32_t firstHeldUp = 0;  // The first held-up image of the queue, when it keeps the order.
    bool strictLetGo = false;
    bool looseLetGo = false;
  };

  void collect();
  void collectImages();
  void tallyTasks(ImageEntry& entry, uint32_t index);
  void collectTallies();
  void collectWaits();
  void evaluate();
  void settle();

  Role roleOf(const CallbackWait& wait) const;
  // What a held thread stands for; `sign` is 1 when it is held, -1 when it is let go.
  void charge(const CallbackWait& wait, int sign);
  void holdUpImage(const Image& image, bool supplies, int sign);
  EncoderEntry& touch(uint32_t encoder, int sign);

  void letGo(uint32_t wait);
  void refreshImage(uint32_t index);
  void refreshEncoder(uint32_t index);
  void updateTaking(EncoderEntry& encoder);
  void refreshFlow();
  void extendStarts();
  bool walkOn();
  uint32_t pendingTasksOf(const Image& image) const;
  void advanceFirstHeldUp();

  bool isHeldUp(const ImageEntry& image) const;
  static bool stalls(const EncoderEntry& encoder);
  bool staysBlocked(const WaitEntry& wait) const;
  bool roomStaysFull(bool strict) const;

  uint32_t imageIndex(const Image& image) const;
  uint32_t encoderIndex(const Encoder* encoder) const;
  Delivery* deliveryOf(const Image& image);

  const ImageQueue* queue_ = nullptr;
  Counts counts_;
  NamedBuffer<ImageEntry> images_;
  NamedBuffer<Tally> imageTallies_;    // Of each image, by encoder.
  NamedBuffer<Tally> encoderTallies_;  // Of each encoder, by image.
  NamedBuffer<EncoderEntry> encoders_;
  NamedBuffer<uint32_t> threadless_;  // The CPU encoders without threads of their own.
  NamedBuffer<WaitEntry> waits_;
  NamedBuffer<uint32_t> letGo_;    // The waits let go, in turn; each comes once.
  NamedBuffer<uint32_t> touched_;  // The encoders whose counts letting go of a wait changed.
  NamedBuffer<Delivery> deliveries_;
  std::optional<Error> shortage_;
};

}  // namespace velzo::j2k::enc::common
