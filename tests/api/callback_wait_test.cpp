// Waits inside callbacks: refused when only the threads waiting there could end them, and ended
// by a stop otherwise.

#include "tests/api/stream.h"

namespace velzo::test {
namespace {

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

// The context whose room a callback waits for.
velzo_j2k_enc_ctx* roomOf = nullptr;

void expectAnswer(int expected) {
  while (answer == -1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(answer, expected) << answerText;
}

void waitForStatus(velzo_j2k_enc_img* image) {
  int status = -1;
  setAnswer(velzo_j2k_enc_img_get_status(image, 1, &status));
  EXPECT_TRUE(answer != 0 || status == 0);
}

// Each wait is for room that the caller's thread makes, 400 ms after the callback begins it, by
// destroying an image; in the second case an encoder's thread helps by destroying another.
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
      while (!waitsForRoom) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(answer, -1) << answerText;
  check(velzo_j2k_enc_img_destroy(held));
  expectAnswer(0);
  EXPECT_EQ(room, 0);
  check(velzo_j2k_enc_ctx_stop(context));
  check(velzo_j2k_enc_img_destroy(images[1]));
}

// The delivery thread that lends itself until an image is finished still delivers nothing
// meanwhile, so the wait for room in that image's samples, which only deliveries could end, is
// refused; then the image is finished.
TEST(CallbackWaits, ThatLendTheirThreadStillHoldUpTheirDelivery) {
  static const Scene scene(squareRecipe(64));
  static std::atomic<int> executed;
  auto samplesWaitingForRoom = [](void* data, size_t, void** samples, size_t* length) {
    *samples = const_cast<uint8_t*>(scene.samples.data());
    *length = scene.samples.size();
    if (*static_cast<int*>(data) == 2) setAnswer(waitForRoom(roomOf, true));
    return 0;
  };
  auto lendForTheLast = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    if (attached<int>(image) == 0) {
      executed = velzo_j2k_enc_ctx_execute(context, images[2], 1, nullptr);
    }
    return record(context, image, status);
  };
  const Watchdog watchdog;
  answer = executed = -1;
  Stream stream(
      {.threads = {1}, .encoderImageLimit = 1, .imageLimit = 2, .callback = lendForTheLast}, scene);
  roomOf = stream.context;
  images.clear();
  for (int index = 0; index < 3; ++index) {
    images.push_back(createImage(stream.context).release());
    attach(images.back(), index);
    check(velzo_j2k_enc_img_set_samples_callback(images.back(), samplesWaitingForRoom, {}));
  }
  for (velzo_j2k_enc_img* image : images) check(velzo_j2k_enc_img_encode(image, stream.config));
  expectAnswer(kInvalidState);
  EXPECT_THAT(answerText,
              testing::StartsWith("Cannot wait while the encoder context is saturated"));
  while (executed == -1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(executed, 0);
  check(velzo_j2k_enc_ctx_stop(stream.context));
  EXPECT_EQ(stream.delivered, (std::vector{0, 1, 2}));
  for (velzo_j2k_enc_img* image : images) check(velzo_j2k_enc_img_destroy(image));
}

// What the callbacks below wait for belongs to a context that has no thread of its own and one
// image at its limit, so that only the stop of the context whose callback waits ends the wait.

TEST(CallbackWaits, ThatOnlyAStopCouldEndAreEndedByIt) {
  struct Case {
    const char* what;
    velzo_j2k_enc_encoded_img_callback callback;
    const char* message;
  };
  const Case cases[] = {
      {"for an image",
       [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
         waitForStatus(images[0]);
         return recordAndDestroy(context, image, status);
       },
       "Cannot wait for image #1 any longer, because the encoder context whose callback waits is "
       "being stopped."},
      {"for room",
       [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
         setAnswer(waitForRoom(roomOf, true));
         return recordAndDestroy(context, image, status);
       },
       "Cannot wait for room in the encoder context any longer, because the encoder context whose "
       "callback waits is being stopped."},
      {"for an image, lending the thread",
       [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
         setAnswer(velzo_j2k_enc_ctx_execute(context, images[0], 1, nullptr));
         return recordAndDestroy(context, image, status);
       },
       "Cannot execute encoding tasks until the image is finished, because the encoder context "
       "whose callback waits is being stopped."},
  };
  const Scene scene(tinyRecipe());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const Watchdog watchdog;
    const ContextHandle idle = createContext(describe({.threads = {kLent}, .imageLimit = 1}));
    roomOf = idle;
    const ConfigHandle idleConfig = createConfig(idle, scene.recipe);
    images = {submit(idle, idleConfig, scene.samples).release()};
    answer = -1;
    {
      Stream stream({.threads = {1}, .callback = test.callback}, scene);
      stream.queue(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::jthread([&] { check(velzo_j2k_enc_ctx_stop(stream.context)); }).join();
      EXPECT_EQ(stream.delivered, std::vector{0});
      expectAnswer(kInvalidState);
      EXPECT_EQ(answerText, test.message);
    }
    check(velzo_j2k_enc_ctx_stop(idle));
    EXPECT_THAT(images[0], hasFailedWith(0, ""));
    check(velzo_j2k_enc_img_destroy(images[0]));
  }
}

// A stop that comes while the delivery thread waits for an image that nothing encodes but the stop
// itself either ends the wait or lets the image finish first. Both images arrive, once.
TEST(CallbackWaits, ForAnImageOfTheSameContextAreEndedByAStop) {
  auto waitForTheNext = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    if (attached<int>(image) == 0) waitForStatus(images[1]);
    return record(context, image, status);
  };
  const Scene scene(tinyRecipe());
  const Watchdog watchdog;
  Stream stream({.threads = {kLent}, .callback = waitForTheNext}, scene);
  answer = -1;
  images = {stream.queue(0), stream.queue(1)};
  check(velzo_j2k_enc_ctx_execute(stream.context, images[0], 1, nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::jthread([&] { check(velzo_j2k_enc_ctx_stop(stream.context)); }).join();
  while (answer == -1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (answer != 0) {
    EXPECT_EQ(answer, kInvalidState);
    EXPECT_EQ(answerText,
              "Cannot wait for image #2 any longer, because the encoder context whose callback "
              "waits is being stopped.");
  }
  EXPECT_EQ(stream.delivered, (std::vector{0, 1}));
  for (velzo_j2k_enc_img* image : images) check(velzo_j2k_enc_img_destroy(image));
}

// A thread that a caller lends to an encoder with a thread of its own holds up none of that
// encoder's other work.
TEST(CallbackWaits, ForAnImageOnALentThreadLeaveTheEncodersOwnThreadsAtWork) {
  static const Scene scene(squareRecipe(16));
  static std::thread::id lender;
  lender = std::this_thread::get_id();
  auto samplesWaitingForTheNext = [](void* data, size_t, void** samples, size_t* length) {
    *samples = const_cast<uint8_t*>(scene.samples.data());
    *length = scene.samples.size();
    if (std::this_thread::get_id() == lender && answer == -1) {
      waitForStatus(images.at(*static_cast<int*>(data) + 1));
    }
    return 0;
  };
  const Watchdog watchdog;
  answer = -1;
  const ContextHandle context = createContext(describe({.threads = {1}}));
  const ConfigHandle config = createConfig(context, scene.recipe);
  images.clear();
  for (int index = 0; index < kImages; ++index) {
    images.push_back(createImage(context).release());
    attach(images.back(), index);
    check(velzo_j2k_enc_img_set_samples_callback(images.back(), samplesWaitingForTheNext, {}));
  }
  for (velzo_j2k_enc_img* image : images) check(velzo_j2k_enc_img_encode(image, config));
  while (answer == -1) check(velzo_j2k_enc_ctx_execute(context, nullptr, 0, nullptr));
  expectAnswer(0);
  check(velzo_j2k_enc_ctx_stop(context));
  for (velzo_j2k_enc_img* image : images) {
    EXPECT_THAT(image, hasFailedWith(0, ""));
    check(velzo_j2k_enc_img_destroy(image));
  }
}

}  // namespace
}  // namespace velzo::test
