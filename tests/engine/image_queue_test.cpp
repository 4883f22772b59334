// The queue as encoders see it, driven step by step. No code-block is ever coded here, so every
// image ends as failed; only the reason differs.

#include "engine/image_queue.h"

#include <deque>
#include <functional>
#include <future>

#include "api/context_config.h"
#include "api/default_shares.h"
#include "engine/callback_scope.h"
#include "engine/flusher_slot.h"
#include "tests/support/engine_doubles.h"
#include "tests/support/errors.h"
#include "tests/support/settings.h"

namespace velzo::test {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

struct Rig {
  explicit Rig(const DeliveryOptions& options = {}) : queue(options) {}

  TestImage& add(const Ref<EncoderSettings>& settings = makeSettings({8, 8})) {
    TestImage& image = images.emplace_back(pools);
    queue.add(image, prepare(settings));
    return image;
  }

  ImageTask& take() { return *encoder.takeTask(false); }
  void finishAll() {
    while (ImageTask* task = encoder.takeTask(false)) queue.finishTask(*task);
  }

  std::vector<uint64_t> popAll() {
    std::vector<uint64_t> numbers;
    while (Image* image = queue.popEncoded(false)) numbers.push_back(image->number());
    return numbers;
  }

  ImagePools pools{{}};
  std::deque<TestImage> images;
  ImageQueue queue;
  TestEncoder encoder{queue};
};

Ref<EncoderSettings> threeTasks() { return makeSettings({8, 8}, VELZO_J2K_ENC_444_U8_P012); }

TEST(ImageQueue, CutsAnImageByTileAndComponentGroup) {
  auto settings = makeSettings({20, 8});
  const std::vector<ComponentFormat> formats(4);
  settings->setComponentFormats(formats);
  settings->setTileSize({16, 16});
  settings->setMct(true);

  Rig rig;
  const TestImage& image = rig.add(settings);
  std::vector<std::array<uint32_t, 4>> tasks;
  while (ImageTask* task = rig.encoder.takeTask(false)) {
    tasks.push_back(
        {task->tileIndex, task->area.width(), task->firstComponent, task->componentCount});
    rig.queue.finishTask(*task);
  }
  EXPECT_EQ(tasks, (decltype(tasks){{0, 16, 0, 3}, {0, 16, 3, 1}, {1, 4, 0, 3}, {1, 4, 3, 1}}));
  EXPECT_EQ(image.state(), ImageState::Failed);
  EXPECT_THAT(image.error().message(), StartsWith("Codestream formatting wasn't completed yet"));
}

TEST(ImageQueue, ReturnedTasksComeBackBeforeLaterOnes) {
  Rig rig;
  rig.add(threeTasks());
  rig.add(threeTasks());
  ImageTask* tasks[4];
  for (ImageTask*& task : tasks) task = &rig.take();
  for (int index : {0, 3, 2}) rig.queue.returnTask(*tasks[index]);
  EXPECT_THAT([&] { rig.queue.returnTask(*tasks[0]); },
              failsWith(ErrorCode::InvalidArgument, StartsWith("Only task for which processing")));

  for (int index : {0, 2, 3}) EXPECT_EQ(&rig.take(), tasks[index]);
  for (ImageTask* task : tasks) rig.queue.finishTask(*task);
  EXPECT_THAT(rig.popAll(), ElementsAre(1));
  rig.finishAll();
  EXPECT_THAT(rig.popAll(), ElementsAre(2));
}

TEST(ImageQueue, DeliversInTheOrderAskedFor) {
  for (bool preserveOrder : {true, false}) {
    Rig rig({.preserveOrder = preserveOrder});
    ImageTask* tasks[4];
    for (ImageTask*& task : tasks) {
      rig.add();
      task = &rig.take();
    }
    for (int index : {3, 2, 0}) rig.queue.finishTask(*tasks[index]);
    rig.queue.remove(rig.images[3]);
    EXPECT_EQ(rig.images[3].destructions, preserveOrder ? 0 : 1);
    rig.queue.finishTask(*tasks[1]);
    EXPECT_EQ(rig.images[3].destructions, 1);
    EXPECT_THAT(rig.popAll(), preserveOrder ? ElementsAre(1, 2, 3) : ElementsAre(3, 1, 2));
  }
}

TEST(ImageQueue, SaturatesByTheEncodersCapacity) {
  const struct {
    uint32_t capacity;
    int looseAt;
    int strictAt;
  } cases[] = {{0, 4, 4}, {2, 4, 4}, {4, 4, 8}, {5, 5, 10}};
  for (const auto& [capacity, looseAt, strictAt] : cases) {
    Rig rig;
    rig.encoder.setCapacity(99);
    rig.encoder.setCapacity(capacity);
    rig.add();
    ImageTask& running = rig.take();
    for (int waiting = 1; waiting <= strictAt; ++waiting) {
      rig.add();
      EXPECT_EQ(rig.queue.isSaturated(Saturation::Loose), waiting >= looseAt);
      EXPECT_EQ(rig.queue.isSaturated(Saturation::Strict), waiting >= strictAt);
    }
    rig.queue.finishTask(running);
    rig.finishAll();
    EXPECT_FALSE(rig.queue.isSaturated(Saturation::Loose));
    EXPECT_TRUE(rig.queue.isSaturated(Saturation::Strict));
    rig.queue.stop();
    EXPECT_FALSE(rig.queue.isSaturated(Saturation::Strict));
  }
}

struct Recorder final : EncodedImageCallback {
  bool onImageEncoded(Image& image) noexcept override {
    messages.push_back(image.error().message());
    return false;
  }

  std::vector<std::string> messages;
};

const std::string kStopped = "Image cannot be encoded because the encoder unexpectedly stopped";

TEST(EncoderFailure, FailsEveryImageOnceWithTheTasksThatItHeld) {
  for (bool preserveOrder : {true, false}) {
    Recorder recorder;
    Rig rig({.callback = &recorder, .preserveOrder = preserveOrder});
    for (int image = 0; image < 3; ++image) rig.add(threeTasks());
    TestEncoder broken(rig.queue, [](TestEncoder& self) {
      for (int task = 0; task < 4; ++task) self.takeTask(true);
      fail(ErrorCode::Cuda, "Lost.");
    });
    broken.start();
    EXPECT_THAT(
        [&] { broken.start(); },
        failsWith(ErrorCode::InvalidState, "Cannot start encoder because it is already started."));

    rig.images[2].waitUntilFinished();
    EXPECT_EQ(rig.images[2].status(), VELZO_J2K_ENC_ERROR_SYSTEM);
    EXPECT_THAT([&] { rig.add(); },
                failsWith(ErrorCode::InvalidState,
                          "Cannot add image because the ImageQueue has been interrupted: Lost."));
    EXPECT_EQ(rig.images[3].state(), ImageState::Defined);
    broken.stop();
    EXPECT_EQ(broken.failure()->code(), ErrorCode::Cuda);
    EXPECT_EQ(recorder.messages, std::vector(3, kStopped + ": Lost."));
  }
}

TEST(EncoderFailure, LeavesAnImageToTheTasksThatStillRun) {
  Recorder recorder;
  Rig rig({.callback = &recorder});
  TestImage& first = rig.add(threeTasks());
  TestImage& second = rig.add();
  std::promise<ImageTask*> taken;
  TestEncoder broken(
      rig.queue,
      [&](TestEncoder& self) {
        taken.set_value(self.takeTask(true));
        throw std::bad_alloc();
      },
      /*hasWorkers=*/true);
  broken.start();

  ImageTask* running = taken.get_future().get();
  second.waitUntilFinished();
  EXPECT_TRUE(first.hasFailed());
  EXPECT_FALSE(first.isFinished());
  EXPECT_THAT([&] { rig.queue.returnTask(*running); },
              failsWith(ErrorCode::InvalidState,
                        "Cannot return image task because the ImageQueue has been interrupted."));
  rig.queue.finishTask(*running);
  broken.stop();
  EXPECT_FALSE(broken.failure());
  EXPECT_EQ(recorder.messages, std::vector(2, kStopped + "."));
}

// A wait inside a callback is judged again when a task is handed out: here the encoder's second
// thread comes to need the samples that the waiting one supplies, and so nothing is left to
// encode the image waited for. The hand-out refuses the wait before it returns.
TEST(CallbackWaits, AreJudgedAgainWhenATaskIsHandedOut) {
  Rig rig;
  rig.encoder.setWorkerThreads(2);
  rig.encoder.setCapacity(2);
  TestImage& supplied = rig.add(threeTasks());
  const TestImage& next = rig.add();
  ImageTask& first = rig.take();
  auto waitForTheNext = std::async(std::launch::async, [&] {
    const CallbackScope scope(CallbackScope::Kind::Samples, supplied, &rig.encoder);
    rig.queue.waitUntilFinished(next);
  });
  // One thread is left for the next image, which the encoder has room to take.
  while (rig.queue.waitingInsideCallbacks() == 0) std::this_thread::yield();

  ImageTask& second = rig.take();
  const bool refused = rig.queue.waitingInsideCallbacks() == 0;
  EXPECT_TRUE(refused);
  if (!refused) rig.queue.beginStop();  // Calls the wait off.
  EXPECT_THAT([&] { waitForTheNext.get(); },
              failsWith(ErrorCode::InvalidState,
                        "Cannot wait for image #2 from a callback, because the threads waiting "
                        "inside callbacks, this one included, hold up its encoding."));
  rig.queue.finishTask(first);
  rig.queue.finishTask(second);
  rig.finishAll();
}

// A stop of an idle queue calls a blocking pop off and, under the same lock, ends the pops that
// wait outside callbacks; the waiting thread sees both at once, and the call-off wins.
TEST(CallbackWaits, ForAnEncodedImageAreCalledOffByAStopThatAlsoAnswersThem) {
  Rig target;
  Rig other;
  auto popInsideACallback = std::async(std::launch::async, [&] {
    const CallbackScope scope(other.queue);
    return target.queue.popEncoded(/*blocking=*/true);
  });
  while (target.queue.waitingInsideCallbacks() == 0) std::this_thread::yield();
  target.queue.stop();
  EXPECT_THAT([&] { popInsideACallback.get(); },
              failsWith(ErrorCode::InvalidState,
                        "Cannot wait for encoded image any longer, because the encoder context "
                        "that it waits on is being stopped."));
}

// The encoder's only thread, supplying the samples of its one image in flight, waits for room that
// the caller makes by destroying the image that it holds; meanwhile nothing starts the waiting
// image that another callback waits for. Once the judge lets the first wait go, the encoder flows
// again, and so the other wait is let go too.
TEST(CallbackWaits, ForAnImageNotStartedAreLetGoWhenTheEncoderFlowsAgain) {
  Rig rig({.imageLimit = 3});
  rig.encoder.setWorkerThreads(1);
  rig.encoder.setCapacity(1);
  TestImage& held = rig.add();
  rig.queue.finishTask(rig.take());
  ASSERT_EQ(rig.queue.popEncoded(false), &held);
  TestImage& supplied = rig.add();
  const TestImage& waiting = rig.add();
  ImageTask& running = rig.take();

  auto waitForRoom = std::async(std::launch::async, [&] {
    const CallbackScope scope(CallbackScope::Kind::Samples, supplied, &rig.encoder);
    rig.queue.waitForRoom(Saturation::Strict);
  });
  while (rig.queue.waitingInsideCallbacks() == 0) std::this_thread::yield();
  auto waitForTheWaiting = std::async(std::launch::async, [&] {
    const CallbackScope scope(rig.queue);
    rig.queue.waitUntilFinished(waiting);
  });
  // Until both wait, or the second has been refused.
  while (rig.queue.waitingInsideCallbacks() < 2 &&
         waitForTheWaiting.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    std::this_thread::yield();
  }

  rig.queue.remove(held);
  waitForRoom.get();
  rig.queue.finishTask(running);
  rig.finishAll();
  EXPECT_NO_THROW(waitForTheWaiting.get());
}

// Destroyed under the queue's lock, it lets a test change the queue twice before any waiting
// thread can look at it.
class ImageDestroyedUnderTheLock final : public Image {
 public:
  explicit ImageDestroyedUnderTheLock(ImagePools& pools)
      : Image(pools, velzo::common::ObjectLogger(nullptr)) {}

  std::function<void()> onDestroy;

 private:
  void destroy() noexcept override { onDestroy(); }
};

// A refusal is final: the room that a stop makes just after the refusal, before the refused
// thread looks, does not answer the wait. The wait is that of AreJudgedAgainWhenATaskIsHandedOut,
// for room instead of for an image.
TEST(CallbackWaits, StayRefusedWhenRoomComesBeforeTheyLook) {
  Rig rig({.preserveOrder = false, .imageLimit = 2});
  rig.encoder.setWorkerThreads(2);
  rig.encoder.setCapacity(2);
  ImageDestroyedUnderTheLock held(rig.pools);
  rig.queue.add(held, prepare(makeSettings({8, 8})));
  rig.queue.finishTask(rig.take());
  ASSERT_EQ(rig.queue.popEncoded(false), &held);
  TestImage& supplied = rig.add(threeTasks());
  rig.add();
  ImageTask& first = rig.take();
  auto waitForRoom = std::async(std::launch::async, [&] {
    const CallbackScope scope(CallbackScope::Kind::Samples, supplied, &rig.encoder);
    rig.queue.waitForRoom(Saturation::Strict);
  });
  while (rig.queue.waitingInsideCallbacks() == 0) std::this_thread::yield();

  // Its destruction leaves the queue saturated; the second task refuses the wait, as the images
  // held up then fill the room, and the stop makes room.
  ImageTask* second = nullptr;
  held.onDestroy = [&] {
    second = &rig.take();
    EXPECT_EQ(rig.queue.waitingInsideCallbacks(), 0u);
    rig.queue.beginStop();
  };
  rig.queue.remove(held);
  EXPECT_THAT([&] { waitForRoom.get(); },
              failsWith(ErrorCode::InvalidState,
                        "Cannot wait while the encoder context is saturated from one of its "
                        "callbacks, which holds up the images that the wait is for."));
  rig.queue.finishTask(first);
  rig.queue.finishTask(*second);
  rig.finishAll();
}

TEST(DefaultShares, SplitWhatEachDeviceHasLeft) {
  using j2k::enc::api::CudaEntry;
  CudaEntry entries[] = {{0, 0}, {1, 0}, {0, 100}, {2, 700}, {0, 0}, {2, 0}};
  std::vector<int32_t> asked;
  j2k::enc::api::assignDefaultShares<CudaEntry>(entries, [&](const CudaEntry& entry) {
    asked.push_back(entry.device);
    return 601;
  });
  EXPECT_THAT(asked, ElementsAre(0, 1, 2));
  std::vector<uint64_t> limits;
  for (const CudaEntry& entry : entries) limits.push_back(entry.memoryLimit);
  EXPECT_THAT(limits, ElementsAre(250, 601, 100, 700, 250, 0));
}

}  // namespace
}  // namespace velzo::test
