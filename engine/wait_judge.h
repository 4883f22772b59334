// Finds the waits inside callbacks that nothing but each other could end, so that they are refused
// instead of hanging.
//
// Words. A thread is held while the judge counts its wait among the stuck; what a held thread keeps
// from moving on is held up; a wait that the judge takes out of the stuck set is let go.
//
// The rule. A thread parked in a wait inside callbacks holds up what it stands for in the queue:
// the unfinished images whose callbacks it is in, with their samples if it is supplying them; the
// deliveries, if it is the delivery thread or delivers an image; an encoder's handler; and one of
// the threads that run an encoder's work. An encoder whose every thread is held cannot move on, and
// holds up each image of which it has a task in flight; while it keeps its handler it still takes
// tasks, and so starts waiting images, until its image limit is reached. When no encoder that moves
// on takes tasks, every image with tasks still to hand out is held up. A wait stays blocked when
// what is held up keeps it so: room that the held-up images alone would fill, or an image that is
// held up itself.
//
// The judge starts from every parked wait held, lets go of each wait that would not stay blocked,
// and with it of what its thread held up, until none is left to let go. The waits that remain are
// stuck on each other: each is refused. A wait that a thread of another queue could end, or that
// waits on another queue, is that queue's to judge, and holds up nothing here.
//
// Why it is right. Holding more threads can only hold up more. So letting a wait go never keeps
// another blocked, the order of letting go does not matter, and what remains is the largest set of
// waits of which none can end unless another of them does first: every wait in it would hang, and
// no wait outside it is refused.
//
// Its cost. One run takes time linear in the started images and their tasks in flight, the
// encoders, and the registered waits with the scopes of their threads: each wait is let go once,
// each image and encoder freed once. It allocates only to grow its scratch, and with none to be
// had it leaves the verdicts as they were.
//
// Locks. It runs under the lock of the queue that it judges, which guards all that it reads: the
// queue's lists and counts, the queue's fields of images, tasks and encoders, and the queue's
// registrations. The scopes that it reads do not change while their thread is registered. It
// takes no lock itself.
#pragma once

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

  // Marks as refused every wait on the queue that is stuck.
  void judge(const ImageQueue& queue) noexcept;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr uint32_t kWaitingImage = UINT32_MAX - 1;

  // A started image of the queue, in the order of the queue.
  struct ImageEntry {
    const Image* image = nullptr;
    uint32_t holds = 0;       // Scopes of held threads inside its callbacks.
    uint32_t suppliers = 0;   // Of those, the ones supplying its samples.
    uint32_t stuckTasks = 0;  // Its tasks in flight on encoders that cannot move on.
    uint32_t pendingTasks = 0;
    uint32_t firstHolder = 0;  // Its tasks in flight, encoder by encoder, in `holders_`.
    uint32_t holderCount = 0;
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
    uint32_t handlerHolds = 0;
    uint32_t heldWorkers = 0;
    uint32_t heldSuppliers = 0;  // Of those, the ones supplying an image's samples.
    uint32_t lentSuppliers = 0;  // Lent threads supplying samples for its tasks, besides its own.
    uint32_t tasks = 0;          // In flight.
    uint32_t samplesTasks = 0;   // Of those, of images whose samples a held thread supplies.
    uint32_t heldSlots = 0;      // Of the others, those whose own thread is held.
    uint32_t firstShare = 0;     // Its images, in `shares_`.
    uint32_t shareCount = 0;
    bool stuck = false;
    bool touched = false;  // On `touched_`.
    bool flows = false;    // Moves on and takes tasks for good.
    uint32_t starts = 0;   // Tasks that it takes although it is stuck.
  };

  // Tasks in flight that one image has on one encoder, or the other way round.
  struct Share {
    uint32_t index = 0;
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
    uint32_t holds = 0;
  };

  void collect();
  void collectImages();
  void collectShares();
  void collectWaits();
  void evaluate();
  void settle();

  // What a held thread stands for; `sign` is 1 when it is held, -1 when it is let go.
  void charge(const CallbackWait& wait, int sign);
  void holdImage(const Image& image, bool supplies, int sign);
  void chargeWorker(EncoderEntry& encoder, bool supplies, int sign);

  void letGo(uint32_t wait);
  void refreshImage(uint32_t index);
  void refreshEncoder(uint32_t index);
  void updateTaking(EncoderEntry& encoder);
  void refreshFlow();
  void extendStarts();
  bool walkOn();
  void advanceFirstHeldUp();

  bool isHeldUp(const ImageEntry& image) const;
  static bool isStuck(const EncoderEntry& encoder);
  bool staysBlocked(const WaitEntry& wait) const;
  bool roomStaysFull(bool strict) const;

  uint32_t imageIndex(const Image& image) const;
  uint32_t encoderIndex(const Encoder* encoder) const;
  Delivery* deliveryOf(const Image& image);

  const ImageQueue* queue_ = nullptr;
  NamedBuffer<ImageEntry> images_;
  NamedBuffer<Share> holders_;  // Of each image, by encoder.
  NamedBuffer<Share> shares_;   // Of each encoder, by image.
  NamedBuffer<EncoderEntry> encoders_;
  NamedBuffer<WaitEntry> waits_;
  NamedBuffer<uint32_t> letGo_;    // The waits let go, in turn; each comes once.
  NamedBuffer<uint32_t> touched_;  // The encoders whose counts letting go of a wait changed.
  NamedBuffer<Delivery> deliveries_;

  const Image* firstWaiting_ = nullptr;  // The first image of the queue that is not started.
  uint32_t waiting_ = 0;                 // Images not started.
  uint32_t finishedToDeliver_ = 0;       // Left to the delivery thread.
  bool saturatedStrict_ = false;
  bool saturatedLoose_ = false;

  bool flow_ = false;  // Some encoder takes every task in the end.
  uint32_t flowingEncoders_ = 0;
  uint64_t startSlots_ = 0;  // Tasks that stuck encoders take.
  uint64_t startsUsed_ = 0;
  // Where the taking of those tasks has come to, image by image from the cursor: an entry, then
  // the waiting images, each of which it starts.
  uint32_t walkIndex_ = kNone;  // Past the entries once it is kNone.
  const Image* nextWaiting_ = nullptr;
  uint64_t walkLeft_ = 0;  // Tasks of that image still to take.
  uint32_t imagesStarted_ = 0;

  uint32_t heldUpStarted_ = 0;  // Unfinished started images held up.
  uint32_t delivering_ = 0;     // Delivered images held in their callbacks, not yet destroyed.
  uint32_t deliveryThreads_ = 0;
  uint32_t firstHeldUp_ = 0;  // The first held-up image of the queue, when it keeps the order.
  bool strictLetGo_ = false;
  bool looseLetGo_ = false;
};

}  // namespace velzo::j2k::enc::common
