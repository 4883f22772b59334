// The judge of waits inside callbacks when the queue's allocator refuses the scratch that it needs.
// A wait must not sleep on without a verdict: the new wait fails when it cannot be judged, and
// leaves the others as they were; after any other change, the waits that the judge may refuse
// fail. With none of those registered, nothing is judged and nothing fails.

#include <deque>
#include <future>

#include <gmock/gmock.h>

#include "common/work_queue/work_queue.h"
#include "engine/callback_scope.h"
#include "engine/callback_wait.h"
#include "engine/image_queue.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/engine_doubles.h"
#include "tests/support/settings.h"

namespace velzo::test {
namespace {

using j2k::enc::common::CallbackScope;
using j2k::enc::common::CallbackWait;
using velzo::common::Owned;
using velzo::common::WorkQueue;
using velzo::common::work_queue::createWorkQueue;

// The queue's allocator serves only its judge.
struct Rig {
  explicit Rig(CountingAllocator& counting) : allocator(counting) {}

  CountingAllocator& allocator;
  ImagePools pools{{}};
  std::deque<TestImage> images;
  ImageQueue queue{{}, {CountingAllocator::allocate, CountingAllocator::deallocate, &allocator}};

  TestImage& add(const Ref<EncoderSettings>& settings = makeSettings({8, 8})) {
    TestImage& image = images.emplace_back(pools);
    queue.add(image, prepare(settings));
    return image;
  }

  void refuseFromNowOn() {
    allocator.refusedRequest = allocator.requests.load();
    allocator.refusesLater = true;
  }

  // Lets the encoder take and finish every task left.
  void finishAll(TestEncoder& encoder) {
    while (ImageTask* task = encoder.takeTask(false)) queue.finishTask(*task);
  }
};

// The code and message of what a call throws. A failing matcher would call it again, which could
// then wait for good.
template <class Call>
std::string failureOf(Call call) {
  try {
    call();
  } catch (const Exception& error) {
    return std::to_string(static_cast<int>(error.code())) + " " + error.message();
  }
  return "no failure";
}

// Of a wait that the judge had no memory to weigh, after what the wait was for.
testing::Matcher<std::string> unjudged(const std::string& what) {
  return testing::MatchesRegex(std::to_string(static_cast<int>(ErrorCode::OutOfMemory)) + " " +
                               what +
                               " from a callback, because the waits inside callbacks could not be "
                               "judged: Memory allocation of [0-9]+ bytes by callback failed\\.");
}

// The first wait, for the second image, is not stuck: the encoder has a thread left for it. The
// judge's list of waits grows for the second, which is inside the callbacks of another queue as
// well; that one must not keep it once it has failed.
TEST(CallbackWaits, ThatCannotBeJudgedAsTheyBeginFailAndLeaveTheOthersWaiting) {
  CountingAllocator allocator;
  {
    Rig rig(allocator);
    TestEncoder encoder(rig.queue);
    encoder.setWorkerThreads(2);
    encoder.setCapacity(2);
    TestImage& supplied = rig.add();
    const TestImage& second = rig.add();
    const TestImage& third = rig.add();
    ImageTask& first = *encoder.takeTask(false);
    auto waitForTheSecond = std::async(std::launch::async, [&] {
      const CallbackScope scope(CallbackScope::Kind::Samples, supplied, &encoder);
      rig.queue.waitUntilFinished(second);
    });
    while (rig.queue.waitingInsideCallbacks() == 0) std::this_thread::yield();

    rig.refuseFromNowOn();
    ImageQueue outer({});
    EXPECT_THAT(failureOf([&] {
                  const CallbackScope outerScope(outer);
                  const CallbackScope scope(rig.queue);
                  rig.queue.waitUntilFinished(third);
                }),
                unjudged("Cannot wait for image #3"));
    EXPECT_EQ(rig.queue.waitingInsideCallbacks(), 1u);

    rig.allocator.stopRefusing();
    ImageTask& secondsTask = *encoder.takeTask(false);
    rig.queue.finishTask(secondsTask);
    EXPECT_NO_THROW(waitForTheSecond.get());
    rig.queue.finishTask(first);
    rig.finishAll(encoder);
  }
  EXPECT_EQ(allocator.liveBlocks, 0);
}

// Two encoders with a thread each. The first's thread supplies the samples of the first image's
// task, and waits for the third image; the second encoder can still encode it, until it takes a
// task of the first image too, which then needs those samples. That change is the last, and the
// judge's tallies of tasks grow for it.
TEST(CallbackWaits, FailWhenTheJudgeLacksMemoryAfterALaterChange) {
  CountingAllocator allocator;
  {
    Rig rig(allocator);
    TestEncoder supplier(rig.queue), other(rig.queue);
    for (TestEncoder* encoder : {&supplier, &other}) {
      encoder->setWorkerThreads(1);
      encoder->setCapacity(1);
    }
    TestImage& supplied = rig.add(makeSettings({8, 8}, VELZO_J2K_ENC_444_U8_P012));
    rig.add();
    const TestImage& third = rig.add();
    ImageTask& first = *supplier.takeTask(false);
    auto waitForTheThird = std::async(std::launch::async, [&] {
      const CallbackScope scope(CallbackScope::Kind::Samples, supplied, &supplier);
      rig.queue.waitUntilFinished(third);
    });
    while (rig.queue.waitingInsideCallbacks() == 0) std::this_thread::yield();

    rig.refuseFromNowOn();
    ImageTask& second = *other.takeTask(false);
    // The judgement of that change ends the wait, under the queue's lock, or nothing would.
    const bool ended = rig.queue.waitingInsideCallbacks() == 0;
    EXPECT_TRUE(ended);
    if (!ended) rig.queue.beginStop();  // Calls the wait off.
    EXPECT_THAT(failureOf([&] { waitForTheThird.get(); }), unjudged("Cannot wait for image #3"));
    rig.allocator.stopRefusing();
    rig.queue.finishTask(first);
    rig.queue.finishTask(second);
    rig.finishAll(other);
  }
  EXPECT_EQ(allocator.liveBlocks, 0);
}

// A lending thread is counted, as it holds up what its callbacks do, but never refused: alone, it
// gives the judge nothing to do, and so no allocation to lack.
TEST(CallbackWaits, ThatLendAloneAreNotJudged) {
  CountingAllocator allocator;
  {
    Rig rig(allocator);
    TestEncoder encoder(rig.queue);
    encoder.setCapacity(2);
    const TestImage& first = rig.add();
    const TestImage& second = rig.add();
    ImageTask& firstTask = *encoder.takeTask(false);
    const Owned<WorkQueue> work = createWorkQueue({});
    rig.refuseFromNowOn();
    {
      const CallbackScope scope(CallbackScope::Kind::Samples, first, &encoder);
      ImageQueue::Watch watch(rig.queue, second, work.get());
      EXPECT_EQ(failureOf([&] { const CallbackWait lending(rig.queue, *work, &watch); }),
                "no failure");
    }
    rig.allocator.stopRefusing();
    rig.queue.finishTask(firstTask);
    rig.finishAll(encoder);
  }
  EXPECT_EQ(allocator.liveBlocks, 0);
}

}  // namespace
}  // namespace velzo::test
