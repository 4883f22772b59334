// Waits inside callbacks while the context's allocator refuses: each still ends, refused, failed
// for want of memory or answered, and once allocation works again the context encodes as before and
// gives back every block.
//
// Each set-up is a deadlock that only a refusal ends. The allocator refuses the N-th allocation, or
// every one from the N-th on, for each N up to past the last one that the set-up asks for; a call
// of the set-up that fails for want of memory before any wait leaves fewer images, or none.

#include <map>

#include "tests/api/stream.h"
#include "tests/support/counting_allocator.h"

namespace velzo::test {
namespace {

constexpr const char* kUnjudged =
    " from a callback, because the waits inside callbacks could not "
    "be judged: Memory allocation of ";

// The image that the caller adds once allocation works again: its callbacks leave it alone.
constexpr int kLater = -1;

struct Waited {
  int result = -1;
  std::string text;

  bool operator==(const Waited&) const = default;
};

// What one run shares with its callbacks.
struct Run {
  const Scene& scene;
  std::vector<velzo_j2k_enc_img*> images;  // By index; complete once `queued` is set.
  std::atomic<bool> queued = false;
  std::atomic<int> queuedCount = 0;
  std::atomic<int> arrived = 0;   // Callbacks of the set-up's images begun,
  std::atomic<int> returned = 0;  // and ended.
  std::mutex mutex;
  std::map<int, Waited> waits;  // By the position of the callback that waited.
};
Run* run = nullptr;

// The position of the callback among those of the set-up's images, or 0 for the later image.
int begin(velzo_j2k_enc_img* image, int status) {
  if (attached<int>(image) == kLater) return 0;
  const int position = ++run->arrived;
  if (status == 0) {
    EXPECT_EQ(codestreamOf(image), run->scene.codestream);
  }
  yieldUntil([] { return run->queued.load(); });
  return position;
}

void record(int position, int result) {
  const std::string text = result != 0 ? velzo_j2k_enc_get_last_error() : "";
  std::lock_guard lock(run->mutex);
  run->waits[position] = {result, text};
}

int waitForRoom(velzo_j2k_enc_ctx* context) {
  return velzo_j2k_enc_ctx_is_saturated(context, VELZO_J2K_ENC_SATURATION_WAIT, nullptr);
}

// A: each callback waits for strict room, and destroys its image after.
int waitThenDestroy(velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
  const int position = begin(image, status);
  if (position == 0) return 0;
  record(position, waitForRoom(context));
  EXPECT_EQ(velzo_j2k_enc_img_destroy(image), 0);
  ++run->returned;
  return 0;
}

// B: the first two callbacks destroy their images, meet, and wait for strict room. A callback of an
// image that failed may run on the delivery thread, behind which the others may queue, so it meets
// no one.
int destroyMeetThenWait(velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
  const int position = begin(image, status);
  if (position == 0) return 0;
  EXPECT_EQ(velzo_j2k_enc_img_destroy(image), 0);
  if (position <= 2) {
    if (status == 0)
      yieldUntil([] { return run->arrived >= std::min(2, run->queuedCount.load()); });
    record(position, waitForRoom(context));
  }
  ++run->returned;
  return 0;
}

// C: the first callback waits for the third image.
int firstWaitsForTheThird(velzo_j2k_enc_ctx*, velzo_j2k_enc_img* image, int status) {
  const int position = begin(image, status);
  if (position == 0) return 0;
  if (position == 1 && run->images.size() >= 3) {
    int thirdStatus = -1;
    record(position, velzo_j2k_enc_img_get_status(run->images[2], 1, &thirdStatus));
  }
  ++run->returned;
  return 0;
}

struct Case {
  const char* what;
  ContextOptions options;
  int images;
  bool callbacksDestroy;
  std::map<int, Waited> answers;  // With an allocator that refuses nothing.
};

struct Outcome {
  std::map<int, Waited> waits;
  int64_t requests = 0;  // While the allocator refused.
};

// Runs the set-up until each of its callbacks is over, then lets allocation work again and encodes
// one image more.
Outcome runCase(const Case& setUp, CountingAllocator& allocator, const Scene& scene) {
  const Watchdog watchdog;
  Run state{.scene = scene};
  run = &state;
  auto createCounted = [&] {
    const ContextConfigHandle config = describe(setUp.options);
    check(velzo_j2k_enc_ctx_cfg_set_allocator(config, CountingAllocator::allocate,
                                              CountingAllocator::deallocate, &allocator));
    return createContext(config);
  };
  auto expectOutOfMemory = [](const Failure& failure) {
    EXPECT_EQ(failure.code, kOutOfMemory) << failure.what();
  };

  ContextHandle context;
  ConfigHandle config;
  std::vector<bool> encoded;
  try {
    context = createCounted();
    config = createConfig(context, scene.recipe);
  } catch (const Failure& failure) {
    expectOutOfMemory(failure);
  }
  for (int index = 0; config && index < setUp.images; ++index) {
    try {
      state.images.push_back(createImage(context).release());
      encoded.push_back(false);
      attach(state.images.back(), index);
      check(velzo_j2k_enc_img_set_samples(state.images.back(), scene.samples.data(),
                                          scene.samples.size(), nullptr));
      check(velzo_j2k_enc_img_encode(state.images.back(), config));
      encoded.back() = true;
      ++state.queuedCount;
    } catch (const Failure& failure) {
      expectOutOfMemory(failure);
    }
  }
  state.queued = true;
  yieldUntil([&] { return state.returned == state.queuedCount; });

  const int64_t requests = allocator.requests;
  allocator.stopRefusing();
  if (!context) context = createCounted();
  if (!config) config = createConfig(context, scene.recipe);
  const ImageHandle later = createImage(context);
  attach(later.get(), kLater);
  check(velzo_j2k_enc_img_set_samples(later, scene.samples.data(), scene.samples.size(), nullptr));
  check(velzo_j2k_enc_img_encode(later, config));
  EXPECT_THAT(later.get(), hasFailedWith(0, ""));
  EXPECT_EQ(codestreamOf(later), scene.codestream);
  EXPECT_EQ(velzo_j2k_enc_ctx_stop(context), 0);
  for (size_t index = 0; index < state.images.size(); ++index) {
    if (!encoded[index] || !setUp.callbacksDestroy) {
      EXPECT_EQ(velzo_j2k_enc_img_destroy(state.images[index]), 0);
    }
  }
  run = nullptr;
  return {std::move(state.waits), requests};
}

TEST(WaitsUnderRefusedAllocations, EndWhileAllocationFailsAndLeaveTheContextAsBefore) {
  const Waited noRoom{kInvalidState, kNoRoom};
  const std::vector<Case> cases = {
      {"A: in order, 2 threads, context limit 3, 5 images",
       {.threads = {2}, .imageLimit = 3, .callback = waitThenDestroy, .preserveOrder = true},
       5,
       true,
       {{1, noRoom}, {2, noRoom}, {3, noRoom}, {4, {0, ""}}, {5, {0, ""}}}},
      {"B: unordered, 2 threads, encoder limit 2, 10 images",
       {.threads = {2},
        .encoderImageLimit = 2,
        .callback = destroyMeetThenWait,
        .preserveOrder = false},
       10,
       true,
       {{1, noRoom}, {2, noRoom}}},
      {"C: unordered, 1 thread, encoder limit 1, 3 images",
       {.threads = {1},
        .encoderImageLimit = 1,
        .callback = firstWaitsForTheThird,
        .preserveOrder = false},
       3,
       false,
       {{1,
         {kInvalidState,
          "Cannot wait for image #3 from a callback, because the threads waiting inside callbacks, "
          "this one included, hold up its encoding."}}}},
  };
  const Scene scene({.layout = Layout::planar(64, 64, 1, 8), .lossless = true, .resolutions = 2});
  for (const Case& setUp : cases) {
    SCOPED_TRACE(setUp.what);
    {
      CountingAllocator allocator;
      EXPECT_EQ(runCase(setUp, allocator, scene).waits, setUp.answers);
      ASSERT_EQ(allocator.liveBlocks, 0);
    }
    for (const bool everyLater : {false, true}) {
      for (int64_t refused = 0;; ++refused) {
        SCOPED_TRACE(testing::Message() << (everyLater ? "from request " : "request ") << refused);
        CountingAllocator allocator;
        allocator.refusedRequest = refused;
        allocator.refusesLater = everyLater;
        const Outcome outcome = runCase(setUp, allocator, scene);
        for (const auto& [position, waited] : outcome.waits) {
          SCOPED_TRACE(testing::Message() << "callback " << position);
          if (waited.result == kOutOfMemory) {
            EXPECT_THAT(waited.text, testing::HasSubstr(kUnjudged));
          } else {
            EXPECT_THAT(waited.result, testing::AnyOf(0, kInvalidState)) << waited.text;
          }
        }
        ASSERT_EQ(allocator.liveBlocks, 0);
        if (outcome.requests <= refused) break;
      }
    }
  }
}

}  // namespace
}  // namespace velzo::test
