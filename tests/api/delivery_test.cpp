// Delivery, back-pressure and stopping, with threads racing each other. After a change to the
// queue, run them under the thread sanitizer with --gtest_repeat.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>

#include "tests/api/scene.h"

namespace velzo::test {
namespace {

constexpr int kRounds = 4;
constexpr int kImages = 12;

Recipe tinyRecipe() {
  return {.layout = Layout::planar(16, 8, 2, 8), .lossless = true, .resolutions = 2};
}

// Shared with the callbacks through the context's custom data.
struct Stream {
  Stream(const ContextOptions& options, const Scene& picture)
      : scene(picture), context(createContext(describe(options))) {
    void* data = nullptr;
    check(velzo_j2k_enc_ctx_allocate_custom_data(context, sizeof(Stream*), &data));
    *static_cast<Stream**>(data) = this;
  }
  ~Stream() { EXPECT_EQ(velzo_j2k_enc_ctx_stop(context), 0); }

  static Stream& of(velzo_j2k_enc_ctx* context) {
    void* data = nullptr;
    check(velzo_j2k_enc_ctx_get_custom_data(context, &data, nullptr));
    return **static_cast<Stream**>(data);
  }

  // Every fourth image fails as it starts, which sends it down another path to its delivery.
  static bool isBad(int index) { return index % 4 == 3; }

  velzo_j2k_enc_img* queue(int index) {
    velzo_j2k_enc_img* image = createImage(context).release();
    attach(image, index);
    const size_t size = isBad(index) ? 1 : scene.samples.size();
    check(velzo_j2k_enc_img_set_samples(image, scene.samples.data(), size, nullptr));
    check(velzo_j2k_enc_img_encode(image, config));
    return image;
  }

  void record(velzo_j2k_enc_img* image, int status) {
    const int index = attached<int>(image);
    EXPECT_EQ(status, isBad(index) ? kInvalidState : 0);
    EXPECT_TRUE(status != 0 || codestreamOf(image) == scene.codestream);
    std::lock_guard lock(mutex);
    delivered.push_back(index);
  }

  // Until the context is stopped and has no more.
  void collect() {
    for (;;) {
      velzo_j2k_enc_img* image = nullptr;
      int status = -1;
      check(velzo_j2k_enc_ctx_get_encoded_img(context, 1, &image, &status));
      if (!image) return;
      record(image, status);
      check(velzo_j2k_enc_img_destroy(image));
    }
  }

  void expectAllDelivered(bool inOrder) {
    std::vector<int> all(kImages);
    std::iota(all.begin(), all.end(), 0);
    if (!inOrder) std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, all);
  }

  const Scene& scene;
  const ContextHandle context;
  const ConfigHandle config = createConfig(context, scene.recipe);
  std::mutex mutex;
  std::vector<int> delivered;
};

int passOn(velzo_j2k_enc_ctx*, velzo_j2k_enc_img*, int) { return 1; }

int record(velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
  Stream::of(context).record(image, status);
  return 0;
}

// Asks for the image to be passed on, too, which must come to nothing.
int recordAndDestroy(velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
  record(context, image, status);
  EXPECT_EQ(velzo_j2k_enc_img_destroy(image), 0);
  return 1;
}

// The parameter says whether order is preserved.
class Delivery : public testing::TestWithParam<bool> {
 protected:
  ContextOptions options(velzo_j2k_enc_encoded_img_callback callback,
                         std::vector<int> threads = {2, 1}) const {
    return {.threads = std::move(threads), .callback = callback, .preserveOrder = GetParam()};
  }

  const Scene scene{tinyRecipe()};
};

INSTANTIATE_TEST_SUITE_P(, Delivery, testing::Bool(),
                         [](const auto& test) { return test.param ? "Ordered" : "Unordered"; });

TEST_P(Delivery, EachImageArrivesOnceBeforeStopReturns) {
  for (velzo_j2k_enc_encoded_img_callback callback : {{}, passOn, recordAndDestroy}) {
    for (int round = 0; round < kRounds; ++round) {
      Stream stream(options(callback), scene);
      std::jthread collector([&] { stream.collect(); });
      for (int index = 0; index < kImages; ++index) stream.queue(index);
      std::jthread secondStop([&] { check(velzo_j2k_enc_ctx_stop(stream.context)); });
      check(velzo_j2k_enc_ctx_stop(stream.context));
      collector.join();
      stream.expectAllDelivered(GetParam());
    }
  }
}

TEST_P(Delivery, ImageMayBeDestroyedTheMomentItIsFinished) {
  for (velzo_j2k_enc_encoded_img_callback callback :
       {{}, passOn, record, velzo_j2k_enc_encoded_img_callback_enqueue_none}) {
    for (int round = 0; round < kRounds; ++round) {
      Stream stream(options(callback), scene);
      std::vector<velzo_j2k_enc_img*> images;
      for (int index = 0; index < kImages; ++index) images.push_back(stream.queue(index));

      // From the back, so that ordered delivery has not come to them yet.
      for (; !images.empty(); images.pop_back()) {
        while (velzo_j2k_enc_img_destroy(images.back()) != 0) std::this_thread::yield();
      }
      check(velzo_j2k_enc_ctx_stop(stream.context));
      stream.collect();
      EXPECT_EQ(std::ssize(stream.delivered), callback == record ? kImages : 0);
    }
  }
}

TEST_P(Delivery, CallbackMayQueueImagesButNotStop) {
  static std::promise<void> ended;
  ended = {};
  auto queueNext = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    const int next = attached<int>(image) + 1;
    recordAndDestroy(context, image, status);
    EXPECT_EQ(velzo_j2k_enc_ctx_destroy(context), kInvalidState);
    check(velzo_j2k_enc_ctx_is_saturated(context, VELZO_J2K_ENC_SATURATION_WAIT, nullptr));
    if (next < kImages) {
      Stream::of(context).queue(next);
    } else {
      ended.set_value();
    }
    return 0;
  };
  ContextOptions oneAtATime = options(queueNext);
  oneAtATime.imageLimit = 1;
  Stream stream(oneAtATime, scene);
  const std::future<void> end = ended.get_future();
  stream.queue(0);
  end.wait();
  stream.expectAllDelivered(true);
}

TEST_P(Delivery, ProducersThatRaceAStopAreServedOrRefused) {
  for (int round = 0; round < kRounds; ++round) {
    ContextOptions limited = options(recordAndDestroy, {1, round % 2 ? kLent : 1});
    limited.imageLimit = 3;
    Stream stream(limited, scene);
    std::atomic<int> accepted = 0;
    auto produce = [&] {
      for (;;) {
        check(velzo_j2k_enc_ctx_is_saturated(stream.context, VELZO_J2K_ENC_SATURATION_WAIT, {}));
        ImageHandle image = createImage(stream.context);
        attach(image, 0);
        check(velzo_j2k_enc_img_set_samples(image, scene.samples.data(), scene.samples.size(), {}));
        const int result = velzo_j2k_enc_img_encode(image, stream.config);
        if (result != 0) {
          EXPECT_THAT(result, isRefusal(kInvalidState, testing::EndsWith(" stopped.")));
          return;
        }
        static_cast<void>(image.release());
        ++accepted;
      }
    };
    {
      const std::jthread producers[] = {std::jthread(produce), std::jthread(produce)};
      while (accepted < 3 * round) check(velzo_j2k_enc_ctx_execute(stream.context, nullptr, 0, {}));
      check(velzo_j2k_enc_ctx_stop(stream.context));
    }
    EXPECT_EQ(std::ssize(stream.delivered), accepted);
  }
}

TEST_P(Delivery, BlockingExecuteReturnsWhoeverFinishesItsImage) {
  for (int threads : {kLent, 2}) {
    Stream stream(options(nullptr, {threads}), scene);
    std::jthread helper([&] {
      for (uint32_t count = 1; count;) {
        check(velzo_j2k_enc_ctx_execute(stream.context, nullptr, 1, &count));
      }
    });
    for (int index = 0; index < 20 * kImages; ++index) {
      const ImageHandle image(stream.queue(index));
      check(velzo_j2k_enc_ctx_execute(stream.context, image, 1, nullptr));
      int status = 0;
      check(velzo_j2k_enc_img_get_status(image, 0, &status));
      stream.record(image, status);
    }
    check(velzo_j2k_enc_ctx_stop(stream.context));
  }
}

TEST_P(Delivery, BlockingExecuteOutlivesAnImageThatItsCallbackDestroys) {
  Stream stream(options(recordAndDestroy, {kLent}), scene);
  for (int round = 0; round < kRounds; ++round) {
    check(velzo_j2k_enc_ctx_execute(stream.context, stream.queue(0), 1, nullptr));
  }
  check(velzo_j2k_enc_ctx_stop(stream.context));
  EXPECT_EQ(std::ssize(stream.delivered), kRounds);
}

// Ends the test program if it is still running at the deadline, as a hang cannot be unwound.
class Watchdog {
 public:
  Watchdog()
      : thread_([](std::stop_token stop) {
          std::mutex mutex;
          std::unique_lock lock(mutex);
          std::condition_variable_any().wait_for(lock, stop, kDeadline, [] { return false; });
          if (stop.stop_requested()) return;
          std::fputs("The test hangs.\n", stderr);
          std::abort();
        }) {}

 private:
  static constexpr std::chrono::seconds kDeadline{60};

  std::jthread thread_;
};

// A call on the context, made with or without waiting.
using ContextCall = int (*)(velzo_j2k_enc_ctx* context, bool wait);

int waitForRoom(velzo_j2k_enc_ctx* context, bool wait) {
  return velzo_j2k_enc_ctx_is_saturated(context, wait ? VELZO_J2K_ENC_SATURATION_WAIT : 0, {});
}

int waitForLooseRoom(velzo_j2k_enc_ctx* context, bool wait) {
  const uint32_t type = VELZO_J2K_ENC_SATURATION_LOOSE | (wait ? VELZO_J2K_ENC_SATURATION_WAIT : 0);
  return velzo_j2k_enc_ctx_is_saturated(context, type, {});
}

int waitForWork(velzo_j2k_enc_ctx* context, bool wait) {
  return velzo_j2k_enc_ctx_execute(context, nullptr, wait, {});
}

// Each callback makes the call once all images are queued, so that they all hold it up.
TEST(CallbackWaits, AreRefusedWhenOnlyTheirOwnThreadCouldEndThem) {
  struct Case {
    const char* what;
    ContextOptions options;
    int images;
    ContextCall call;
    const char* refusal;
  };
  constexpr const char* kNoRoom = "Cannot wait while the encoder context is saturated";
  const Case cases[] = {
      {"strict, in order, at the image limit",
       {.threads = {2}, .imageLimit = 1, .preserveOrder = true},
       3,
       waitForRoom,
       kNoRoom},
      {"strict, in order, with four threads",
       {.threads = {4}, .preserveOrder = true},
       10,
       waitForRoom,
       kNoRoom},
      {"loose, on the only thread of the encoder",
       {.threads = {1}, .preserveOrder = false},
       kImages,
       waitForLooseRoom,
       kNoRoom},
      {"loose, on both threads of the encoder",
       {.threads = {2}, .preserveOrder = false},
       kImages,
       waitForLooseRoom,
       kNoRoom},
      {"blocking execute without an image",
       {.threads = {2}, .preserveOrder = true},
       3,
       waitForWork,
       "Cannot wait for encoding tasks"},
  };

  static ContextCall call;
  static const char* refusal;
  static std::atomic<bool> queued;
  static std::atomic<int> answered, refused;
  auto answer = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    while (!queued) std::this_thread::yield();
    EXPECT_EQ(call(context, false), 0);
    const int result = call(context, true);
    EXPECT_THAT(result, testing::AnyOf(0, isRefusal(kInvalidState, testing::StartsWith(refusal))));
    refused += result != 0;
    recordAndDestroy(context, image, status);
    ++answered;
    return 0;
  };

  const Scene scene(tinyRecipe());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    call = test.call;
    refusal = test.refusal;
    queued = false;
    answered = refused = 0;
    const Watchdog watchdog;
    ContextOptions options = test.options;
    options.callback = answer;
    Stream stream(options, scene);
    for (int index = 0; index < test.images; ++index) stream.queue(index);
    queued = true;
    while (answered < test.images) std::this_thread::yield();
    std::jthread([&] { check(velzo_j2k_enc_ctx_stop(stream.context)); }).join();
    EXPECT_GT(refused, 0);
    EXPECT_EQ(std::ssize(stream.delivered), test.images);
  }
}

// The image that is passed on holds the room that the next callback waits for.
TEST(CallbackWaits, ThatOthersCouldEndAreEndedByAStop) {
  auto waitForTheFirst = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    if (attached<int>(image) == 0) return 1;
    EXPECT_EQ(waitForRoom(context, true), 0);
    return recordAndDestroy(context, image, status);
  };
  const Scene scene(tinyRecipe());
  const Watchdog watchdog;
  Stream stream({.threads = {2}, .imageLimit = 2, .callback = waitForTheFirst}, scene);
  stream.queue(0);
  stream.queue(1);
  velzo_j2k_enc_img* first = nullptr;
  check(velzo_j2k_enc_ctx_get_encoded_img(stream.context, 1, &first, nullptr));
  std::jthread([&] { check(velzo_j2k_enc_ctx_stop(stream.context)); }).join();
  check(velzo_j2k_enc_img_destroy(first));
  EXPECT_EQ(stream.delivered, std::vector{1});
}

Recipe squareRecipe(uint32_t side) {
  return {.layout = Layout::planar(side, side, 1, 8), .lossless = true, .resolutions = 2};
}

// What a wait inside a callback answered, and the message that it left on its thread. Shared with
// the callbacks of the tests below, which run one at a time.
std::atomic<int> answer;
std::string answerText;

void setAnswer(int result) {
  answerText = result != 0 ? velzo_j2k_enc_get_last_error() : "";
  answer = result;
}

void expectAnswer(int expected) {
  while (answer == -1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(answer, expected) << answerText;
}

void waitForStatus(velzo_j2k_enc_img* image) {
  int status = -1;
  setAnswer(velzo_j2k_enc_img_get_status(image, 1, &status));
  EXPECT_TRUE(answer != 0 || status == 0);
}

// Each wait is for room that only the caller's thread makes, 400 ms after the callback begins it.
TEST(CallbackWaits, ForRoomThatAnotherThreadMakesAreAnswered) {
  constexpr auto kLater = std::chrono::milliseconds(400);
  const Scene scene(squareRecipe(64));
  const Watchdog watchdog;
  {
    SCOPED_TRACE("ordered, in the callback of an image that it has destroyed");
    answer = -1;
    auto callback = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int) {
      const int index = attached<int>(image);
      if (index == 0) return 1;
      check(velzo_j2k_enc_img_destroy(image));
      if (index == 1) setAnswer(waitForRoom(context, true));
      return 0;
    };
    Stream stream({.threads = {4}, .encoderImageLimit = 2, .imageLimit = 2, .callback = callback},
                  scene);
    for (int index = 0; index < 3; ++index) stream.queue(index);
    velzo_j2k_enc_img* first = nullptr;
    check(velzo_j2k_enc_ctx_get_encoded_img(stream.context, 1, &first, nullptr));
    std::this_thread::sleep_for(kLater);
    check(velzo_j2k_enc_img_destroy(first));
    expectAnswer(0);
  }
  {
    SCOPED_TRACE("unordered, in the callback of an image that fails as it starts");
    answer = -1;
    auto callback = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
      if (attached<int>(image) == 0) return 1;
      if (status != 0) setAnswer(waitForRoom(context, true));
      check(velzo_j2k_enc_img_destroy(image));
      return 0;
    };
    Stream stream({.threads = {2}, .imageLimit = 2, .callback = callback, .preserveOrder = false},
                  scene);
    stream.queue(0);
    velzo_j2k_enc_img* held = nullptr;
    check(velzo_j2k_enc_ctx_get_encoded_img(stream.context, 1, &held, nullptr));

    const Scene large(squareRecipe(2048), Content::Noise);
    const ConfigHandle largeConfig = createConfig(stream.context, large.recipe);
    velzo_j2k_enc_img* slow = createImage(stream.context).release();
    attach(slow, 1);
    check(velzo_j2k_enc_img_set_samples(slow, large.samples.data(), large.samples.size(), {}));
    check(velzo_j2k_enc_img_encode(slow, largeConfig));
    velzo_j2k_enc_img* failing = createImage(stream.context).release();
    attach(failing, 2);
    check(velzo_j2k_enc_img_set_samples(failing, scene.samples.data(), 10, {}));
    check(velzo_j2k_enc_img_encode(failing, stream.config));

    std::this_thread::sleep_for(kLater);
    check(velzo_j2k_enc_img_destroy(held));
    expectAnswer(0);
  }
}

// The images of the context, for its callbacks.
std::vector<velzo_j2k_enc_img*> images;

void waitForTheNext(void* data) {
  const int index = *static_cast<int*>(data);
  if (index == 0) waitForStatus(images.at(index + 1));
}

TEST(CallbackWaits, ForAnImageAreRefusedWhenTheWaitingThreadsHoldItUp) {
  static const Scene scene(squareRecipe(64));
  auto samplesWaitingForTheNext = [](void* data, size_t, void** samples, size_t* length) {
    *samples = const_cast<uint8_t*>(scene.samples.data());
    *length = scene.samples.size();
    waitForTheNext(data);
    return 0;
  };
  auto supply = [](void*, size_t, void** samples, size_t* length) {
    *samples = const_cast<uint8_t*>(scene.samples.data());
    *length = scene.samples.size();
    return 0;
  };
  auto releaseWaitingForTheNext = [](void* data, size_t, void*, size_t) { waitForTheNext(data); };
  auto waitForTheLast = [](velzo_j2k_enc_ctx*, velzo_j2k_enc_img*, int) {
    if (answer == -1) waitForStatus(images.back());
    return 1;
  };
  struct Case {
    const char* what;
    ContextOptions options;
    velzo_j2k_enc_samples_callback samples;
    velzo_j2k_enc_samples_release_callback release;
    int images;
    const char* refusal;  // Null: the wait ends with the image done.
  };
  const Case cases[] = {
      {"delivery on the only thread for the last image",
       {.threads = {1}, .encoderImageLimit = 1, .callback = waitForTheLast, .preserveOrder = false},
       supply,
       nullptr,
       6,
       "Cannot wait for image #6 from a callback, because the threads waiting inside callbacks"},
      {"samples of the encoder's only image for the next",
       {.threads = {4}, .encoderImageLimit = 1},
       samplesWaitingForTheNext,
       nullptr,
       4,
       "Cannot wait for image #2 from a callback, because the threads waiting inside callbacks"},
      {"release of the encoder's only image's samples for the next",
       {.threads = {4}, .encoderImageLimit = 1},
       supply,
       releaseWaitingForTheNext,
       4,
       "Cannot wait for image #2 from a callback, because the threads waiting inside callbacks"},
      {"samples of one of the encoder's two images for the next",
       {.threads = {4}, .encoderImageLimit = 2},
       samplesWaitingForTheNext,
       nullptr,
       4,
       nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    answer = -1;
    const Watchdog watchdog;
    const ContextHandle context = createContext(describe(test.options));
    const ConfigHandle config = createConfig(context, scene.recipe);
    images.clear();
    for (int index = 0; index < test.images; ++index) {
      images.push_back(createImage(context).release());
      attach(images.back(), index);
      check(velzo_j2k_enc_img_set_samples_callback(images.back(), test.samples, test.release));
    }
    for (velzo_j2k_enc_img* image : images) check(velzo_j2k_enc_img_encode(image, config));
    for (velzo_j2k_enc_img* image : images) {
      int status = -1;
      check(velzo_j2k_enc_img_get_status(image, 1, &status));
      EXPECT_EQ(status, 0);
      EXPECT_EQ(codestreamOf(image), scene.codestream);
    }
    expectAnswer(test.refusal ? kInvalidState : 0);
    if (test.refusal) {
      EXPECT_THAT(answerText, testing::StartsWith(test.refusal));
    }
    std::jthread([&] { check(velzo_j2k_enc_ctx_stop(context)); }).join();
    for (velzo_j2k_enc_img* image : images) check(velzo_j2k_enc_img_destroy(image));
  }
}

// The image waited for belongs to a context that has no thread to encode it, so that only the stop
// of the context whose callback waits can end the wait.
TEST(CallbackWaits, ForAnImageAreEndedByAStop) {
  const Scene scene(tinyRecipe());
  const Watchdog watchdog;
  const ContextHandle idle = createThreadlessContext();
  const ConfigHandle idleConfig = createConfig(idle, scene.recipe);
  images = {submit(idle, idleConfig, scene.samples).release()};

  answer = -1;
  auto waitForTheIdle = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    waitForStatus(images[0]);
    return recordAndDestroy(context, image, status);
  };
  {
    Stream stream({.threads = {1}, .callback = waitForTheIdle}, scene);
    stream.queue(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::jthread([&] { check(velzo_j2k_enc_ctx_stop(stream.context)); }).join();
    EXPECT_EQ(stream.delivered, std::vector{0});
    expectAnswer(kInvalidState);
    EXPECT_THAT(answerText, testing::HasSubstr("any longer, because the encoder context whose "
                                               "callback waits is being stopped."));
  }
  check(velzo_j2k_enc_ctx_stop(idle));
  EXPECT_THAT(images[0], hasFailedWith(0, ""));
  check(velzo_j2k_enc_img_destroy(images[0]));
}

TEST(Saturation, FinishedImagesCountOnlyInTheStrictTest) {
  const Scene scene(tinyRecipe());
  Stream stream({.threads = {kLent}, .imageLimit = 2}, scene);
  auto saturated = [&](uint32_t type) {
    int result = -1;
    check(velzo_j2k_enc_ctx_is_saturated(stream.context, type, &result));
    return result;
  };
  auto strictAndLoose = [&] {
    return std::pair(saturated(VELZO_J2K_ENC_SATURATION_STRICT),
                     saturated(VELZO_J2K_ENC_SATURATION_LOOSE));
  };

  ImageHandle first(stream.queue(0));
  EXPECT_EQ(strictAndLoose(), std::pair(0, 0));
  const ImageHandle second(stream.queue(1));
  EXPECT_EQ(strictAndLoose(), std::pair(1, 1));

  auto loose = std::async(std::launch::async, saturated,
                          VELZO_J2K_ENC_SATURATION_LOOSE | VELZO_J2K_ENC_SATURATION_WAIT);
  auto strict = std::async(std::launch::async, saturated, VELZO_J2K_ENC_SATURATION_WAIT);
  check(velzo_j2k_enc_ctx_execute(stream.context, first, 1, nullptr));
  check(velzo_j2k_enc_ctx_execute(stream.context, second, 1, nullptr));
  EXPECT_EQ(loose.get(), 0);
  EXPECT_EQ(strictAndLoose(), std::pair(1, 0));
  first.reset();
  EXPECT_EQ(strict.get(), 0);
}

}  // namespace
}  // namespace velzo::test
