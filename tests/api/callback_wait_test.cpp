// Waits inside callbacks: refused when only the threads waiting there could end them, and ended
// by a stop otherwise.
//
// Each case has one right answer whichever thread runs first. Where a case needs one thing to
// come before another, it waits for an event that must come, a flag set in a callback, and its
// streams hold sound images only: an image that fails as it starts is delivered from the delivery
// thread, whenever that runs.

#include "tests/api/stream.h"

namespace velzo::test {
namespace {

constexpr auto kSound = Stream::Images::Sound;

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

// Every image is destroyed in its callback, so none is ever passed on.
int waitForEncoded(velzo_j2k_enc_ctx* context, bool wait) {
  velzo_j2k_enc_img* image = nullptr;
  const int result = velzo_j2k_enc_ctx_get_encoded_img(context, wait, &image, nullptr);
  EXPECT_EQ(image, nullptr);
  return result;
}

// One grey component in one tile: each image is one task.
Recipe squareRecipe(uint32_t side) {
  return {.layout = Layout::planar(side, side, 1, 8), .lossless = true, .resolutions = 2};
}

int deliveredCount(Stream& stream) {
  std::lock_guard lock(stream.mutex);
  return static_cast<int>(stream.delivered.size());
}

// Images 0 to `count` - 1, each once, in any order.
void expectEachDeliveredOnce(Stream& stream, int count) {
  std::vector<int> all(count);
  std::iota(all.begin(), all.end(), 0);
  std::lock_guard lock(stream.mutex);
  std::vector<int> delivered = stream.delivered;
  std::ranges::sort(delivered);
  EXPECT_EQ(delivered, all);
}

// Time for a wait that has begun to sleep. Nothing depends on it but which path a case takes to
// its one answer.
constexpr auto kToSleep = std::chrono::milliseconds(50);

// What a wait inside a callback answered, and the message that it left on its thread. Shared with
// the callbacks of the tests below, which run one at a time.
std::atomic<int> answer;
std::string answerText;

void setAnswer(int result) {
  answerText = result != 0 ? velzo_j2k_enc_get_last_error() : "";
  answer = result;
}

void expectAnswer(int expected) {
  yieldUntil([] { return answer != -1; });
  EXPECT_EQ(answer, expected) << answerText;
}

// The context whose room a callback waits for.
velzo_j2k_enc_ctx* roomOf = nullptr;

// The images of the context, for its callbacks.
std::vector<velzo_j2k_enc_img*> images;

// For a wait that only the caller's destroying `held` can end: once the callback has begun it, and
// after a pause that gives it time to sleep, it has no answer yet; once `held` is gone it answers
// 0.
void expectRoomFromDestroying(const std::atomic<bool>& begun, velzo_j2k_enc_img* held,
                              std::chrono::milliseconds pause) {
  yieldUntil([&] { return begun.load(); });
  std::this_thread::sleep_for(pause);
  EXPECT_EQ(answer, -1) << answerText;
  check(velzo_j2k_enc_img_destroy(held));
  expectAnswer(0);
}

void waitForStatus(velzo_j2k_enc_img* image) {
  int status = -1;
  setAnswer(velzo_j2k_enc_img_get_status(image, 1, &status));
  EXPECT_TRUE(answer != 0 || status == 0);
}

// Each callback makes the call once all images are queued, and destroys its image after, so that
// with ordered delivery the images from the k-th callback's on are all there when it calls.
TEST(CallbackWaits, AreRefusedWhenOnlyTheirOwnThreadCouldEndThem) {
  struct Case {
    const char* what;
    ContextOptions options;
    int images;
    ContextCall call;
    int refusedUpTo;  // Callbacks 1 to this one are refused, the later ones answered.
    const char* refusal;
  };
  const Case cases[] = {
      // The k-th callback holds 5 - k + 1 images, which only the delivery thread that waits could
      // pass on; the limit is reached up to the third.
      {"strict, in order, at the image limit",
       {.threads = {2}, .imageLimit = 3, .preserveOrder = true},
       5,
       waitForRoom,
       3,
       kNoRoom},
      // While the only thread is in the k-th callback, k images are finished and the handler
      // starts two more, which leaves 12 - k - 2 waiting: at least 4 up to the sixth.
      {"loose, on the only thread of the encoder",
       {.threads = {1}, .preserveOrder = false},
       12,
       waitForLooseRoom,
       6,
       kNoRoom},
      {"blocking execute without an image",
       {.threads = {2}, .preserveOrder = true},
       3,
       waitForWork,
       3,
       "Cannot wait for encoding tasks from a callback of its context, which stopping the context "
       "would wait for."},
      {"blocking pop of an encoded image",
       {.threads = {2}, .preserveOrder = true},
       3,
       waitForEncoded,
       3,
       "Cannot wait for encoded image from a callback of its context."},
  };

  static const Case* test;
  static std::atomic<bool> queued;
  static std::atomic<int> callbacks, answered;
  auto callTwice = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    const int position = ++callbacks;
    yieldUntil([] { return queued.load(); });
    EXPECT_EQ(test->call(context, false), 0) << test->what;
    const int result = test->call(context, true);
    if (position <= test->refusedUpTo) {
      EXPECT_THAT(result, isRefusal(kInvalidState, test->refusal))
          << test->what << ", callback " << position;
    } else {
      EXPECT_EQ(result, 0) << test->what << ", callback " << position << ": "
                           << velzo_j2k_enc_get_last_error();
    }
    recordAndDestroy(context, image, status);
    ++answered;
    return 0;
  };

  const Scene scene(squareRecipe(64));
  for (const Case& current : cases) {
    SCOPED_TRACE(current.what);
    test = &current;
    queued = false;
    callbacks = answered = 0;
    const Watchdog watchdog;
    ContextOptions options = current.options;
    options.callback = callTwice;
    Stream stream(options, scene, kSound);
    for (int index = 0; index < current.images; ++index) stream.queue(index);
    queued = true;
    yieldUntil([&] { return answered == current.images; });
    std::jthread([&] { check(velzo_j2k_enc_ctx_stop(stream.context)); }).join();
    expectEachDeliveredOnce(stream, current.images);
  }
}

// The first t callbacks of an encoder with t threads and room for t images hold all its threads:
// each destroys its image, and once all t are in, waits for room. The handler still starts t
// images meanwhile, which leaves n - 2t of the n images waiting and n - t held: loose room stays
// full while n - 2t >= max(4, t), strict room while n - 2t >= max(4, 2t). Each case runs for
// several rounds, so that an answer that came from timing would show.
TEST(CallbackWaits, ForRoomCountTheImagesThatTheEncoderStillStarts) {
  struct Case {
    const char* what;
    int threads;
    int images;
    ContextCall call;
    bool refused;
  };
  const Case cases[] = {
      {"loose, 2 threads, 7 images", 2, 7, waitForLooseRoom, false},
      {"strict, 2 threads, 7 images", 2, 7, waitForRoom, false},
      {"loose, 4 threads, 12 images", 4, 12, waitForLooseRoom, true},
      {"loose, 4 threads, 11 images", 4, 11, waitForLooseRoom, false},
      {"strict, 4 threads, 16 images", 4, 16, waitForRoom, true},
      {"strict, 4 threads, 15 images", 4, 15, waitForRoom, false},
  };
  constexpr int kRepeats = 25;

  static const Case* test;
  static std::atomic<bool> queued;
  static std::atomic<int> arrived;
  auto meetThenWait = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    record(context, image, status);
    EXPECT_EQ(velzo_j2k_enc_img_destroy(image), 0);
    // Until the t-th comes, none of the first t can leave, so each holds a thread of its own.
    if (++arrived > test->threads) return 0;
    yieldUntil([] { return queued && arrived >= test->threads; });
    const int result = test->call(context, true);
    if (test->refused) {
      EXPECT_THAT(result, isRefusal(kInvalidState, kNoRoom)) << test->what;
    } else {
      EXPECT_EQ(result, 0) << test->what << ": " << velzo_j2k_enc_get_last_error();
    }
    // A refusal is final: the room that the first thread to wake goes on to make cannot reach
    // the refused waits whose threads have yet to wake.
    return 0;
  };

  const testing::TestResult& result =
      *testing::UnitTest::GetInstance()->current_test_info()->result();
  const Scene scene(squareRecipe(64));
  for (const Case& current : cases) {
    SCOPED_TRACE(current.what);
    test = &current;
    // Until a round fails.
    const int failures = result.total_part_count();
    for (int round = 0; round < kRepeats && result.total_part_count() == failures; ++round) {
      queued = false;
      arrived = 0;
      const Watchdog watchdog;
      Stream stream({.threads = {current.threads},
                     .encoderImageLimit = static_cast<uint32_t>(current.threads),
                     .callback = meetThenWait,
                     .preserveOrder = false},
                    scene, kSound);
      for (int index = 0; index < current.images; ++index) stream.queue(index);
      queued = true;
      yieldUntil([&] { return deliveredCount(stream) == current.images; });
      check(velzo_j2k_enc_ctx_stop(stream.context));
      expectEachDeliveredOnce(stream, current.images);
    }
  }
}

// The image that is passed on holds the room that the next callback waits for. The stop comes a
// while after the wait begins, which gives it time to sleep.
TEST(CallbackWaits, ThatOthersCouldEndAreEndedByAStop) {
  static std::atomic<bool> waits;
  auto waitForTheFirst = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    if (attached<int>(image) == 0) return 1;
    waits = true;
    EXPECT_EQ(waitForRoom(context, true), 0) << velzo_j2k_enc_get_last_error();
    return recordAndDestroy(context, image, status);
  };
  const Scene scene(tinyRecipe());
  const Watchdog watchdog;
  waits = false;
  Stream stream({.threads = {2}, .imageLimit = 2, .callback = waitForTheFirst}, scene, kSound);
  stream.queue(0);
  stream.queue(1);
  velzo_j2k_enc_img* first = nullptr;
  check(velzo_j2k_enc_ctx_get_encoded_img(stream.context, 1, &first, nullptr));
  yieldUntil([] { return waits.load(); });
  std::this_thread::sleep_for(kToSleep);
  std::jthread([&] { check(velzo_j2k_enc_ctx_stop(stream.context)); }).join();
  check(velzo_j2k_enc_img_destroy(first));
  EXPECT_EQ(stream.delivered, std::vector{1});
}

// Each wait is for room that only the caller's thread can make, by destroying an image; in the
// second case an encoder's thread has to destroy another as well. The caller makes it 400 ms
// after the callback begins to wait, which gives the wait time to sleep.
TEST(CallbackWaits, ForRoomThatAnotherThreadMakesAreAnswered) {
  constexpr auto kLater = std::chrono::milliseconds(400);
  static std::atomic<bool> waits;
  const Scene scene(squareRecipe(64));
  const Watchdog watchdog;
  {
    SCOPED_TRACE("ordered, in the callback of an image that it has destroyed");
    answer = -1;
    waits = false;
    // Image 2 cannot be delivered while the delivery thread waits in image 1's callback.
    auto callback = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int) {
      const int index = attached<int>(image);
      if (index == 0) return 1;
      check(velzo_j2k_enc_img_destroy(image));
      if (index == 1) {
        waits = true;
        setAnswer(waitForRoom(context, true));
      }
      return 0;
    };
    Stream stream({.threads = {4}, .encoderImageLimit = 2, .imageLimit = 2, .callback = callback},
                  scene, kSound);
    for (int index = 0; index < 3; ++index) stream.queue(index);
    velzo_j2k_enc_img* first = nullptr;
    check(velzo_j2k_enc_ctx_get_encoded_img(stream.context, 1, &first, nullptr));
    expectRoomFromDestroying(waits, first, kLater);
  }
  {
    SCOPED_TRACE("unordered, in the callback of an image that fails as it starts");
    answer = -1;
    waits = false;
    // Until the caller destroys the image that it holds, the failed image and that one fill the
    // room, whatever becomes of the slow one.
    auto callback = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
      if (attached<int>(image) == 0) return 1;
      if (status != 0) {
        waits = true;
        setAnswer(waitForRoom(context, true));
      }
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

    expectRoomFromDestroying(waits, held, kLater);
  }
}

// The delivery thread waits in the callback of an image that failed as it started, while the one
// other image has yet to start and might be delivered by the thread that finishes it. Once that
// one fails as it starts too, only the delivery thread could deliver it, so the wait is refused.
// Its start is slowed through the log, so that it mostly comes after the wait has begun.
TEST(CallbackWaits, ForRoomInTheDeliveryThreadAreRefusedOnceOnlyItCouldDeliver) {
  static std::atomic<bool> delivering, bothQueued, slowed;
  auto slowStart = [](void*, uint32_t, const char* message, int32_t, velzo_j2k_enc_ctx*, int32_t,
                      void*) {
    if (std::string_view(message) == "Image encoding started." && slowed.exchange(false)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  };
  auto callback = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int) {
    if (!delivering.exchange(true)) {
      yieldUntil([] { return bothQueued.load(); });
      setAnswer(waitForRoom(context, true));
    }
    check(velzo_j2k_enc_img_destroy(image));
    return 0;
  };
  answer = -1;
  delivering = bothQueued = slowed = false;
  const Scene scene(tinyRecipe());
  const Watchdog watchdog;
  check(velzo_j2k_enc_log(VELZO_J2K_ENC_LOG_DEBUG, slowStart, nullptr));
  {
    Stream stream({.threads = {2}, .imageLimit = 2, .callback = callback, .preserveOrder = false},
                  scene);
    ASSERT_TRUE(stream.isBad(3) && stream.isBad(7));
    stream.queue(3);
    yieldUntil([] { return delivering.load(); });
    slowed = true;
    stream.queue(7);
    bothQueued = true;
    expectAnswer(kInvalidState);
    EXPECT_EQ(answerText, kNoRoom);
  }
  check(velzo_j2k_enc_log(VELZO_J2K_ENC_LOG_SILENT, nullptr, nullptr));
}

// A refusal leaves nothing behind: a later wait that the caller ends is answered.
TEST(CallbackWaits, ThatWereRefusedLeaveNothingBehind) {
  static const Scene scene(tinyRecipe());
  static std::atomic<bool> bothQueued, waits;
  static std::atomic<int> refused;
  auto waitInTheFirst = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int) {
    if (attached<int>(image) != 0) return 1;
    yieldUntil([] { return bothQueued.load(); });
    refused = waitForRoom(context, true);
    check(velzo_j2k_enc_img_destroy(image));
    return 0;
  };
  auto samplesWaitingForRoom = [](void*, size_t, void** samples, size_t* length) {
    *samples = const_cast<uint8_t*>(scene.samples.data());
    *length = scene.samples.size();
    waits = true;
    setAnswer(waitForRoom(roomOf, true));
    return 0;
  };
  answer = refused = -1;
  bothQueued = waits = false;
  const Watchdog watchdog;
  Stream stream({.threads = {4}, .imageLimit = 2, .callback = waitInTheFirst}, scene, kSound);
  roomOf = stream.context;
  stream.queue(0);
  stream.queue(1);
  bothQueued = true;
  velzo_j2k_enc_img* held = nullptr;
  check(velzo_j2k_enc_ctx_get_encoded_img(stream.context, 1, &held, nullptr));
  EXPECT_EQ(refused, kInvalidState);

  velzo_j2k_enc_img* later = createImage(stream.context).release();
  attach(later, 2);
  check(velzo_j2k_enc_img_set_samples_callback(later, samplesWaitingForRoom, {}));
  check(velzo_j2k_enc_img_encode(later, stream.config));
  expectRoomFromDestroying(waits, held, kToSleep);
  check(velzo_j2k_enc_ctx_stop(stream.context));
  check(velzo_j2k_enc_img_destroy(later));
}

TEST(CallbackWaits, ForAnImageAreRefusedWhenTheWaitingThreadsHoldItUp) {
  static const Scene scene(squareRecipe(64));
  // So that the image waited for is queued when the wait comes.
  static std::atomic<bool> queued;
  static auto waitForTheNext = [](void* data) {
    const int index = *static_cast<int*>(data);
    if (index != 0) return;
    yieldUntil([] { return queued.load(); });
    waitForStatus(images.at(index + 1));
  };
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
    if (answer == -1) {
      yieldUntil([] { return queued.load(); });
      waitForStatus(images.back());
    }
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
       "Cannot wait for image #6 from a callback, because the threads waiting inside callbacks, "
       "this one included, hold up its encoding."},
      {"samples of the encoder's only image for the next",
       {.threads = {4}, .encoderImageLimit = 1},
       samplesWaitingForTheNext,
       nullptr,
       4,
       "Cannot wait for image #2 from a callback, because the threads waiting inside callbacks, "
       "this one included, hold up its encoding."},
      {"release of the encoder's only image's samples for the next",
       {.threads = {4}, .encoderImageLimit = 1},
       supply,
       releaseWaitingForTheNext,
       4,
       "Cannot wait for image #2 from a callback, because the threads waiting inside callbacks, "
       "this one included, hold up its encoding."},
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
    queued = false;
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
    queued = true;
    for (velzo_j2k_enc_img* image : images) {
      int status = -1;
      check(velzo_j2k_enc_img_get_status(image, 1, &status));
      EXPECT_EQ(status, 0);
      EXPECT_EQ(codestreamOf(image), scene.codestream);
    }
    expectAnswer(test.refusal ? kInvalidState : 0);
    if (test.refusal) {
      EXPECT_EQ(answerText, test.refusal);
    }
    std::jthread([&] { check(velzo_j2k_enc_ctx_stop(context)); }).join();
    for (velzo_j2k_enc_img* image : images) check(velzo_j2k_enc_img_destroy(image));
  }
}

// An encoder without threads of its own has only the one lent to it. That thread, waiting in the
// callback of an image that it encoded, holds up the image that the callback queues, which no
// other thread could encode.
TEST(CallbackWaits, ForAnImageAreRefusedWhenTheyHoldTheThreadLentToTheEncoder) {
  static velzo_j2k_enc_img* next;
  auto queueAndWaitForTheNext = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image,
                                   int status) {
    if (attached<int>(image) == 0) {
      next = Stream::of(context).queue(1);
      waitForStatus(next);
    }
    return record(context, image, status);
  };
  const Scene scene(squareRecipe(64));
  const Watchdog watchdog;
  answer = -1;
  next = nullptr;
  Stream stream({.threads = {kLent}, .callback = queueAndWaitForTheNext, .preserveOrder = false},
                scene, kSound);
  velzo_j2k_enc_img* first = stream.queue(0);
  check(velzo_j2k_enc_ctx_execute(stream.context, first, 1, nullptr));
  EXPECT_EQ(answer, kInvalidState);
  EXPECT_EQ(answerText,
            "Cannot wait for image #2 from a callback, because the threads waiting inside "
            "callbacks, this one included, hold up its encoding.");
  ASSERT_NE(next, nullptr);
  check(velzo_j2k_enc_ctx_execute(stream.context, next, 1, nullptr));
  EXPECT_THAT(next, hasFailedWith(0, ""));
  EXPECT_EQ(stream.delivered, (std::vector{0, 1}));
  check(velzo_j2k_enc_img_destroy(first));
  check(velzo_j2k_enc_img_destroy(next));
}

// A wait that the caller ends lets go of the image whose callback it is in, and so lets a wait for
// that image be answered too.
TEST(CallbackWaits, ForAnImageWhoseOwnWaitTheCallerEndsAreAnswered) {
  static const Scene scene(squareRecipe(64));
  static std::atomic<int> room;
  static std::atomic<bool> waitsForRoom;
  auto samplesWaitingForRoom = [](void* data, size_t, void** samples, size_t* length) {
    *samples = const_cast<uint8_t*>(scene.samples.data());
    *length = scene.samples.size();
    if (*static_cast<int*>(data) == 1) {
      waitsForRoom = true;
      room = waitForRoom(roomOf, true);
    }
    return 0;
  };
  auto waitForTheSecond = [](velzo_j2k_enc_ctx*, velzo_j2k_enc_img* image, int) {
    const int index = attached<int>(image);
    if (index == 0) return 1;
    if (index == 2) {
      check(velzo_j2k_enc_img_destroy(image));
      yieldUntil([] { return waitsForRoom.load(); });
      // Either wait may sleep first: this only makes it likely that the one for room does.
      std::this_thread::sleep_for(kToSleep);
      waitForStatus(images[1]);
    }
    return 0;
  };
  const Watchdog watchdog;
  answer = room = -1;
  waitsForRoom = false;
  const ContextHandle context = createContext(describe({.threads = {4},
                                                        .encoderImageLimit = 2,
                                                        .imageLimit = 2,
                                                        .callback = waitForTheSecond,
                                                        .preserveOrder = false}));
  roomOf = context;
  const ConfigHandle config = createConfig(context, scene.recipe);
  images.clear();
  for (int index = 0; index < 3; ++index) {
    images.push_back(createImage(context).release());
    attach(images.back(), index);
    check(velzo_j2k_enc_img_set_samples(images.back(), scene.samples.data(), scene.samples.size(),
                                        {}));
  }
  check(velzo_j2k_enc_img_set_samples_callback(images[1], samplesWaitingForRoom, {}));
  check(velzo_j2k_enc_img_encode(images[0], config));
  velzo_j2k_enc_img* held = nullptr;
  check(velzo_j2k_enc_ctx_get_encoded_img(context, 1, &held, nullptr));
  check(velzo_j2k_enc_img_encode(images[1], config));
  check(velzo_j2k_enc_img_encode(images[2], config));
  yieldUntil([] { return waitsForRoom.load(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(answer, -1) << answerText;
  EXPECT_EQ(room, -1);
  check(velzo_j2k_enc_img_destroy(held));
  expectAnswer(0);
  EXPECT_EQ(room, 0);
  check(velzo_j2k_enc_ctx_stop(context));
  check(velzo_j2k_enc_img_destroy(images[1]));
}

// The delivery thread that lends itself until an image is finished still delivers nothing
// meanwhile, so the wait for room in that image's samples, which only deliveries could end, is
// refused; then the image is finished. Without the lending the caller destroys each image once
// it is delivered, once the wait has begun, which makes the room.
TEST(CallbackWaits, ThatLendTheirThreadStillHoldUpTheirDelivery) {
  static const Scene scene(squareRecipe(64));
  static std::atomic<int> executed;
  static std::atomic<bool> waits;
  static bool lends;
  auto samplesWaitingForRoom = [](void* data, size_t, void** samples, size_t* length) {
    *samples = const_cast<uint8_t*>(scene.samples.data());
    *length = scene.samples.size();
    if (*static_cast<int*>(data) == 2) {
      waits = true;
      setAnswer(waitForRoom(roomOf, true));
    }
    return 0;
  };
  auto deliver = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    if (lends && attached<int>(image) == 0) {
      executed = velzo_j2k_enc_ctx_execute(context, images[2], 1, nullptr);
    }
    return record(context, image, status);
  };
  struct Case {
    const char* what;
    bool lends;
    int answer;
  };
  const Case cases[] = {
      {"the first delivery lends its thread until the last image is finished", true, kInvalidState},
      {"the caller destroys each image once it is delivered", false, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const Watchdog watchdog;
    answer = executed = -1;
    waits = false;
    lends = test.lends;
    Stream stream({.threads = {1}, .encoderImageLimit = 1, .imageLimit = 2, .callback = deliver},
                  scene, kSound);
    roomOf = stream.context;
    images.clear();
    for (int index = 0; index < 3; ++index) {
      images.push_back(createImage(stream.context).release());
      attach(images.back(), index);
      check(velzo_j2k_enc_img_set_samples_callback(images.back(), samplesWaitingForRoom, {}));
    }
    for (velzo_j2k_enc_img* image : images) check(velzo_j2k_enc_img_encode(image, stream.config));
    if (!test.lends) {
      // Nothing is destroyed yet, so the room cannot have come.
      yieldUntil([] { return waits.load(); });
      std::this_thread::sleep_for(kToSleep);
      EXPECT_EQ(answer, -1) << answerText;
      for (int destroyed = 0; destroyed < 3; ++destroyed) {
        yieldUntil([&] { return deliveredCount(stream) > destroyed; });
        std::unique_lock lock(stream.mutex);
        velzo_j2k_enc_img*& image = images.at(stream.delivered[destroyed]);
        lock.unlock();
        check(velzo_j2k_enc_img_destroy(std::exchange(image, nullptr)));
      }
    }
    expectAnswer(test.answer);
    if (test.answer != 0) {
      EXPECT_EQ(answerText, kNoRoom);
    }
    if (test.lends) {
      yieldUntil([] { return executed != -1; });
      EXPECT_EQ(executed, 0);
    }
    check(velzo_j2k_enc_ctx_stop(stream.context));
    EXPECT_EQ(stream.delivered, (std::vector{0, 1, 2}));
    for (velzo_j2k_enc_img* image : images) {
      if (image) check(velzo_j2k_enc_img_destroy(image));
    }
  }
}

// A delivery callback of one context lends its thread until an image of another context, whose only
// encoder has no thread of its own, is finished; in that image's samples callback the thread waits
// for room in the other context, which has it.
TEST(CallbackWaits, NestedInTwoContextsAreAnswered) {
  static const Scene scene(squareRecipe(64));
  static velzo_j2k_enc_ctx* other;
  static velzo_j2k_enc_img* lentFor;
  static std::atomic<int> room;
  static int saturated;
  static uint32_t pieces;
  auto supplyWaitingForRoom = [](void*, size_t, void** samples, size_t* length) {
    *samples = const_cast<uint8_t*>(scene.samples.data());
    *length = scene.samples.size();
    room = velzo_j2k_enc_ctx_is_saturated(other, VELZO_J2K_ENC_SATURATION_WAIT, &saturated);
    return 0;
  };
  auto lendToTheOther = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    setAnswer(velzo_j2k_enc_ctx_execute(other, lentFor, 1, &pieces));
    return recordAndDestroy(context, image, status);
  };
  const Watchdog watchdog;
  answer = room = saturated = -1;
  pieces = 0;
  const ContextHandle threadless = createThreadlessContext();
  other = threadless;
  const ConfigHandle config = createConfig(threadless, scene.recipe);
  const ImageHandle image = createImage(threadless);
  lentFor = image.get();
  check(velzo_j2k_enc_img_set_samples_callback(lentFor, supplyWaitingForRoom, {}));
  check(velzo_j2k_enc_img_encode(lentFor, config));
  {
    Stream stream({.threads = {1}, .callback = lendToTheOther}, scene, kSound);
    stream.queue(0);
    yieldUntil([&] { return deliveredCount(stream) == 1; });
    EXPECT_EQ(stream.delivered, std::vector{0});
  }
  expectAnswer(0);
  EXPECT_GT(pieces, 0u);
  EXPECT_EQ(room, 0);
  EXPECT_EQ(saturated, 0);
  EXPECT_THAT(lentFor, hasFailedWith(0, ""));
  EXPECT_EQ(codestreamOf(lentFor), scene.codestream);
  check(velzo_j2k_enc_ctx_stop(threadless));
}

// A delivery callback lends its thread until an image of another context, which has no thread of
// its own, is finished. The lending thread, registered before it runs that image's work, finishes
// the image and so runs its delivery, which returns only once the stop of the first context has
// called the wait off; the caller learns of that as its own wait for room there ends. So the image
// is finished and the wait called off before the lending thread looks again. The call-off wins.
TEST(CallbackWaits, ThatLendTheirThreadAreEndedByAStopThatComesWithTheirImage) {
  static const Scene scene(squareRecipe(64));
  static velzo_j2k_enc_ctx* lentTo;
  static velzo_j2k_enc_img* lentFor;
  static std::atomic<bool> delivering, calledOff;
  auto deliverOnceCalledOff = [](velzo_j2k_enc_ctx*, velzo_j2k_enc_img*, int) {
    delivering = true;
    yieldUntil([] { return calledOff.load(); });
    return 0;
  };
  auto lendToTheOther = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    setAnswer(velzo_j2k_enc_ctx_execute(lentTo, lentFor, 1, nullptr));
    return recordAndDestroy(context, image, status);
  };
  const Watchdog watchdog;
  answer = -1;
  delivering = calledOff = false;
  const ContextHandle threadless = createContext(
      describe({.threads = {kLent}, .callback = deliverOnceCalledOff, .preserveOrder = false}));
  lentTo = threadless;
  const ConfigHandle config = createConfig(threadless, scene.recipe);
  const ImageHandle image = submit(threadless, config, scene.samples);
  lentFor = image.get();
  {
    Stream stream({.threads = {1}, .imageLimit = 1, .callback = lendToTheOther}, scene, kSound);
    stream.queue(0);
    yieldUntil([] { return delivering.load(); });
    const std::jthread stopper([&] { check(velzo_j2k_enc_ctx_stop(stream.context)); });
    // The image queued fills the room until its callback destroys it, so only the stop, which
    // calls off the waits inside the callbacks as it begins, ends this wait.
    EXPECT_EQ(waitForRoom(stream.context, true), 0);
    calledOff = true;
    expectAnswer(kInvalidState);
    EXPECT_EQ(answerText,
              "Cannot execute encoding tasks until the image is finished, because the encoder "
              "context whose callback waits is being stopped.");
  }
  EXPECT_THAT(lentFor, hasFailedWith(0, ""));
  EXPECT_EQ(codestreamOf(lentFor), scene.codestream);
  check(velzo_j2k_enc_ctx_stop(threadless));
}

// What the callbacks below wait for belongs to a context that has no thread of its own, so that
// only the stop of the context whose callback waits ends the wait. The answer is the same whether
// the stop comes before the wait or after; the stop comes a while after the callback begins, so
// that the wait most often sleeps by then.
// A circle of two contexts: the samples callback of an image of the first lends its thread to the
// second until that one's image is finished, and the samples callback of that image waits for the
// first one's. The lent thread may meet the second image's other tiles, which wait for its samples,
// before it can see any call-off; so the stop of the first context ends the wait on its image too.
TEST(CallbackWaits, InACircleOfContextsAreEndedByAStopOfEither) {
  static const Scene tiled({.layout = Layout::planar(64, 64, 1, 8),
                            .lossless = true,
                            .resolutions = 2,
                            .tile = {16, 16}});
  static const Scene small(squareRecipe(16));
  static velzo_j2k_enc_ctx* lentTo;
  static velzo_j2k_enc_img *lentFor, *waitedFor;
  static std::atomic<bool> supplying;
  static std::atomic<int> waited;
  static std::string waitedText;
  auto waitForTheFirst = [](void*, size_t, void** samples, size_t* length) {
    supplying = true;
    int status = -1;
    waited = velzo_j2k_enc_img_get_status(waitedFor, 1, &status);
    waitedText = waited != 0 ? velzo_j2k_enc_get_last_error() : "";
    *samples = const_cast<uint8_t*>(tiled.samples.data());
    *length = tiled.samples.size();
    return 0;
  };
  auto lendToTheSecond = [](void*, size_t, void** samples, size_t* length) {
    yieldUntil([] { return supplying.load(); });
    setAnswer(velzo_j2k_enc_ctx_execute(lentTo, lentFor, 1, nullptr));
    *samples = const_cast<uint8_t*>(small.samples.data());
    *length = small.samples.size();
    return 0;
  };
  const Watchdog watchdog;
  answer = waited = -1;
  supplying = false;
  const ContextHandle second = createThreadlessContext();
  lentTo = second;
  const ConfigHandle secondConfig = createConfig(second, tiled.recipe);
  const ImageHandle inSecond = createImage(second);
  lentFor = inSecond.get();
  check(velzo_j2k_enc_img_set_samples_callback(lentFor, waitForTheFirst, {}));
  {
    const ContextHandle first = createContext(describe({.threads = {1}}));
    const ConfigHandle firstConfig = createConfig(first, small.recipe);
    const ImageHandle inFirst = createImage(first);
    waitedFor = inFirst.get();
    check(velzo_j2k_enc_img_set_samples_callback(waitedFor, lendToTheSecond, {}));
    check(velzo_j2k_enc_img_encode(lentFor, secondConfig));
    check(velzo_j2k_enc_img_encode(waitedFor, firstConfig));
    std::jthread lender([&] {
      uint32_t pieces = 1;
      while (pieces != 0) check(velzo_j2k_enc_ctx_execute(second, nullptr, 1, &pieces));
    });
    yieldUntil([] { return supplying.load(); });
    std::this_thread::sleep_for(kToSleep);
    check(velzo_j2k_enc_ctx_stop(first));
    expectAnswer(kInvalidState);
    EXPECT_EQ(answerText,
              "Cannot execute encoding tasks until the image is finished, because the encoder "
              "context whose callback waits is being stopped.");
    EXPECT_EQ(waited, kInvalidState);
    EXPECT_EQ(waitedText,
              "Cannot wait for image #1 any longer, because the encoder context that it waits on "
              "is being stopped.");
    EXPECT_THAT(waitedFor, hasFailedWith(0, ""));
    EXPECT_EQ(codestreamOf(waitedFor), small.codestream);
    EXPECT_THAT(lentFor, hasFailedWith(0, ""));
    EXPECT_EQ(codestreamOf(lentFor), tiled.codestream);
    check(velzo_j2k_enc_ctx_stop(second));
  }
}

TEST(CallbackWaits, ThatOnlyAStopCouldEndAreEndedByIt) {
  struct Case {
    const char* what;
    int (*wait)(velzo_j2k_enc_ctx* context);
    const char* message;
    bool idleImage = true;  // At the idle context's limit of one, never encoded.
  };
  const Case cases[] = {
      {"for an image",
       [](velzo_j2k_enc_ctx*) {
         int status = -1;
         return velzo_j2k_enc_img_get_status(images[0], 1, &status);
       },
       "Cannot wait for image #1 any longer, because the encoder context whose callback waits is "
       "being stopped."},
      {"for room", [](velzo_j2k_enc_ctx*) { return waitForRoom(roomOf, true); },
       "Cannot wait for room in the encoder context any longer, because the encoder context whose "
       "callback waits is being stopped."},
      {"for an image, lending the thread",
       [](velzo_j2k_enc_ctx* context) {
         return velzo_j2k_enc_ctx_execute(context, images[0], 1, nullptr);
       },
       "Cannot execute encoding tasks until the image is finished, because the encoder context "
       "whose callback waits is being stopped."},
      {"for an encoded image",
       [](velzo_j2k_enc_ctx*) {
         velzo_j2k_enc_img* image = nullptr;
         return velzo_j2k_enc_ctx_get_encoded_img(roomOf, 1, &image, nullptr);
       },
       "Cannot wait for encoded image any longer, because the encoder context whose callback waits "
       "is being stopped."},
      // Without an image, as a piece of its work would end the wait.
      {"for work, lending the thread",
       [](velzo_j2k_enc_ctx*) { return velzo_j2k_enc_ctx_execute(roomOf, nullptr, 1, nullptr); },
       "Cannot wait for encoding tasks any longer, because the encoder context whose callback "
       "waits is being stopped.",
       false},
  };
  static const Case* test;
  static std::atomic<bool> began;
  auto callback = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    began = true;
    setAnswer(test->wait(context));
    return recordAndDestroy(context, image, status);
  };
  const Scene scene(tinyRecipe());
  for (const Case& current : cases) {
    SCOPED_TRACE(current.what);
    test = &current;
    const Watchdog watchdog;
    const ContextHandle idle = createContext(describe({.threads = {kLent}, .imageLimit = 1}));
    roomOf = idle;
    const ConfigHandle idleConfig = createConfig(idle, scene.recipe);
    images.clear();
    if (current.idleImage) images.push_back(submit(idle, idleConfig, scene.samples).release());
    answer = -1;
    began = false;
    {
      Stream stream({.threads = {1}, .callback = callback}, scene, kSound);
      stream.queue(0);
      yieldUntil([] { return began.load(); });
      std::this_thread::sleep_for(kToSleep);
      std::jthread([&] { check(velzo_j2k_enc_ctx_stop(stream.context)); }).join();
      EXPECT_EQ(stream.delivered, std::vector{0});
      expectAnswer(kInvalidState);
      EXPECT_EQ(answerText, current.message);
    }
    check(velzo_j2k_enc_ctx_stop(idle));
    for (velzo_j2k_enc_img* image : images) {
      EXPECT_THAT(image, hasFailedWith(0, ""));
      check(velzo_j2k_enc_img_destroy(image));
    }
  }
}

// The delivery thread waits for an image that nothing encodes but the stop, which lends its thread
// to the encoder. The stop ends the wait first: the image's samples come only once the wait has
// answered, and the encoder takes the image only after the first is finished, so that the
// caller's thread, lent until then, never supplies them.
TEST(CallbackWaits, ForAnImageOfTheSameContextAreEndedByAStop) {
  static const Scene scene(squareRecipe(64));
  static std::atomic<bool> began;
  auto supplyOnceAnswered = [](void*, size_t, void** samples, size_t* length) {
    yieldUntil([] { return answer != -1; });
    *samples = const_cast<uint8_t*>(scene.samples.data());
    *length = scene.samples.size();
    return 0;
  };
  auto waitForTheNext = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    if (attached<int>(image) == 0) {
      began = true;
      int nextStatus = -1;
      setAnswer(velzo_j2k_enc_img_get_status(images[1], 1, &nextStatus));
    }
    return record(context, image, status);
  };
  const Watchdog watchdog;
  answer = -1;
  began = false;
  Stream stream({.threads = {kLent}, .encoderImageLimit = 1, .callback = waitForTheNext}, scene,
                kSound);
  images = {stream.queue(0), createImage(stream.context).release()};
  attach(images[1], 1);
  check(velzo_j2k_enc_img_set_samples_callback(images[1], supplyOnceAnswered, {}));
  check(velzo_j2k_enc_img_encode(images[1], stream.config));
  check(velzo_j2k_enc_ctx_execute(stream.context, images[0], 1, nullptr));
  yieldUntil([] { return began.load(); });
  std::this_thread::sleep_for(kToSleep);
  std::jthread([&] { check(velzo_j2k_enc_ctx_stop(stream.context)); }).join();
  expectAnswer(kInvalidState);
  EXPECT_EQ(answerText,
            "Cannot wait for image #2 any longer, because the encoder context whose callback waits "
            "is being stopped.");
  EXPECT_EQ(stream.delivered, (std::vector{0, 1}));
  for (velzo_j2k_enc_img* image : images) check(velzo_j2k_enc_img_destroy(image));
}

// A thread that a caller lends to an encoder with a thread of its own holds up none of that
// encoder's other work. The first image's callback keeps the encoder's only thread until the
// caller's thread, lent for the second image, supplies its samples; there the lent thread waits
// for the third image, which the encoder's own thread then encodes.
TEST(CallbackWaits, ForAnImageOnALentThreadLeaveTheEncodersOwnThreadsAtWork) {
  static const Scene scene(squareRecipe(64));
  static std::atomic<bool> firstBegan, supplied;
  static std::thread::id supplier;
  auto supplyWaitingForTheNext = [](void*, size_t, void** samples, size_t* length) {
    *samples = const_cast<uint8_t*>(scene.samples.data());
    *length = scene.samples.size();
    supplier = std::this_thread::get_id();
    supplied = true;
    waitForStatus(images[2]);
    return 0;
  };
  auto holdTheFirst = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    if (attached<int>(image) == 0) {
      firstBegan = true;
      yieldUntil([] { return supplied.load(); });
    }
    return record(context, image, status);
  };
  const Watchdog watchdog;
  answer = -1;
  firstBegan = supplied = false;
  Stream stream({.threads = {1}, .callback = holdTheFirst, .preserveOrder = false}, scene, kSound);
  images = {stream.queue(0)};
  yieldUntil([] { return firstBegan.load(); });
  images.push_back(createImage(stream.context).release());
  attach(images[1], 1);
  check(velzo_j2k_enc_img_set_samples_callback(images[1], supplyWaitingForTheNext, {}));
  check(velzo_j2k_enc_img_encode(images[1], stream.config));
  images.push_back(stream.queue(2));
  check(velzo_j2k_enc_ctx_execute(stream.context, images[1], 1, nullptr));
  EXPECT_EQ(supplier, std::this_thread::get_id());
  expectAnswer(0);
  for (velzo_j2k_enc_img* image : images) EXPECT_THAT(image, hasFailedWith(0, ""));
  check(velzo_j2k_enc_ctx_stop(stream.context));
  expectEachDeliveredOnce(stream, 3);
  for (velzo_j2k_enc_img* image : images) check(velzo_j2k_enc_img_destroy(image));
}

}  // namespace
}  // namespace velzo::test
