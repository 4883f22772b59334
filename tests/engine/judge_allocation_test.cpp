// The judge of waits inside callbacks when the queue's allocator refuses the scratch that it needs
// after a change that comes after the wait has begun: the wait fails for want of memory rather
// than sleep on with no further change to come.

#include <deque>
#include <future>

#include "engine/callback_scope.h"
#include "engine/image_queue.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/engine_doubles.h"
#include "tests/support/errors.h"
#include "tests/support/settings.h"

namespace velzo::test {
namespace {

using j2k::enc::common::CallbackScope;

// Two encoders with a thread each. The first's thread supplies the samples of the first image's
// task, and waits for the third image; the second encoder can still encode it, until it takes a
// task of the first image too, which then needs those samples. That change is the last, and the
// judge's tallies of tasks grow for it.
TEST(CallbackWaits, FailWhenTheJudgeLacksMemoryAfterALaterChange) {
  CountingAllocator allocator;
  {
    ImagePools pools{{}};
    std::deque<TestImage> images;
    ImageQueue queue({}, {CountingAllocator::allocate, CountingAllocator::deallocate, &allocator});
    TestEncoder supplier(queue), other(queue);
    for (TestEncoder* encoder : {&supplier, &other}) {
      encoder->setWorkerThreads(1);
      encoder->setCapacity(1);
    }
    TestImage& supplied = images.emplace_back(pools);
    queue.add(supplied, prepare(makeSettings({8, 8}, VELZO_J2K_ENC_444_U8_P012)));
    for (int image = 0; image < 2; ++image) {
      queue.add(images.emplace_back(pools), prepare(makeSettings({8, 8})));
    }
    ImageTask& first = *supplier.takeTask(false);
    auto waitForTheThird =
        std::async(std::launch::async, [&] {
          const CallbackScope scope(CallbackScope::Kind::Samples, supplied, &supplier);
          queue.waitUntilFinished(images[2]);
        }).share();  // The matcher may call it more than once.
    while (queue.waitingInsideCallbacks() == 0) std::this_thread::yield();

    allocator.refusedRequest = allocator.requests.load();
    allocator.refusesLater = true;
    ImageTask& second = *other.takeTask(false);
    // The judgement of that change ends the wait, under the queue's lock, or nothing would.
    const bool ended = queue.waitingInsideCallbacks() == 0;
    EXPECT_TRUE(ended);
    if (!ended) queue.close();  // Calls the wait off.
    EXPECT_THAT([&] { waitForTheThird.get(); },
                failsWith(ErrorCode::OutOfMemory,
                          testing::MatchesRegex(
                              "Cannot wait for image #3 from a callback, because the waits inside "
                              "callbacks could not be judged: Memory allocation of [0-9]+ bytes by "
                              "callback failed\\.")));
    allocator.stopRefusing();
    queue.finishTask(first);
    queue.finishTask(second);
    while (ImageTask* task = other.takeTask(false)) queue.finishTask(*task);
  }
  EXPECT_EQ(allocator.liveBlocks, 0);
}

}  // namespace
}  // namespace velzo::test
