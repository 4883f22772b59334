// Delivery, back-pressure and stopping.

#include <future>

#include "tests/api/stream.h"

namespace velzo::test {
namespace {

// The parameter says whether order is preserved.
class Delivery : public testing::TestWithParam<bool> {
 protected:
  // The default gives two encoders with different numbers of threads, so images can finish in
  // another order than they were queued.
  ContextOptions options(velzo_j2k_enc_encoded_img_callback callback,
                         std::vector<int> threads = {2, 1}) const {
    return {.threads = std::move(threads), .callback = callback, .preserveOrder = GetParam()};
  }

  const Scene scene{tinyRecipe()};
};

INSTANTIATE_TEST_SUITE_P(, Delivery, testing::Bool(),
                         [](const auto& test) { return test.param ? "Ordered" : "Unordered"; });

TEST_P(Delivery, EachImageArrivesOnceBeforeStopReturns) {
  // A null callback, one that passes images on and one that consumes them: the collector gets the
  // images in the first two cases, the callback in the last.
  for (velzo_j2k_enc_encoded_img_callback callback : {{}, passOn, recordAndDestroy}) {
    for (int round = 0; round < kRounds; ++round) {
      Stream stream(options(callback), scene);
      // Starts before anything is queued, so collecting overlaps with encoding and with the stop.
      std::jthread collector([&] { stream.collect(); });
      for (int index = 0; index < kImages; ++index) stream.queue(index);
      // Two threads stop the same context at once, and both calls must succeed. The stream is
      // declared earlier, so it outlives this thread, which is joined at the end of the round.
      std::jthread secondStop([&] { check(velzo_j2k_enc_ctx_stop(stream.context)); });
      check(velzo_j2k_enc_ctx_stop(stream.context));
      // The record of deliveries may be examined only after the collector has ended.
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
      // Plain pointers, because the loop below needs the result of each destruction: it is refused
      // while the image is still in work and is repeated until it succeeds.
      std::vector<velzo_j2k_enc_img*> images;
      for (int index = 0; index < kImages; ++index) images.push_back(stream.queue(index));

      // From the back, so that ordered delivery has not come to them yet.
      for (; !images.empty(); images.pop_back()) {
        while (velzo_j2k_enc_img_destroy(images.back()) != 0) std::this_thread::yield();
      }
      check(velzo_j2k_enc_ctx_stop(stream.context));
      // Collecting after the stop must come to an end and must not hand out any image that was
      // destroyed.
      stream.collect();
      // Only `record` notes images inside the callback, before they can be destroyed. With the
      // other callbacks nothing may be left to collect.
      EXPECT_EQ(std::ssize(stream.delivered), callback == record ? kImages : 0);
    }
  }
}

TEST_P(Delivery, CallbackMayQueueImagesButNotStop) {
  // Static, since a lambda that becomes a plain function pointer cannot capture. It is renewed on
  // the next line because the test runs once for each parameter and a promise can be fulfilled
  // only once.
  static std::promise<void> ended;
  ended = {};
  auto queueNext = [](velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
    // Has to be read before the image is destroyed on the next line.
    const int next = attached<int>(image) + 1;
    recordAndDestroy(context, image, status);
    EXPECT_EQ(velzo_j2k_enc_ctx_destroy(context), kInvalidState);
    // With a limit of 1 this wait can return only because the image was destroyed above; a
    // finished image that still exists would keep its place and block the callback forever.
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
  // Order is expected in the unordered case too, as each image is queued only after the one before
  // it was delivered.
  stream.expectAllDelivered(true);
}

TEST_P(Delivery, ProducersThatRaceAStopAreServedOrRefused) {
  for (int round = 0; round < kRounds; ++round) {
    // Odd rounds give the second encoder no threads of its own, so its work falls to the threads
    // that are lent or that stop the context.
    ContextOptions limited = options(recordAndDestroy, {1, round % 2 ? kLent : 1});
    limited.imageLimit = 3;
    Stream stream(limited, scene);
    std::atomic<int> accepted = 0;
    auto produce = [&] {
      for (;;) {
        // The stop must also wake a producer that waits here; it then learns of the stop from the
        // refused encode.
        check(velzo_j2k_enc_ctx_is_saturated(stream.context, VELZO_J2K_ENC_SATURATION_WAIT, {}));
        ImageHandle image = createImage(stream.context);
        attach(image, 0);
        check(velzo_j2k_enc_img_set_samples(image, scene.samples.data(), scene.samples.size(), {}));
        const int result = velzo_j2k_enc_img_encode(image, stream.config);
        if (result != 0) {
          EXPECT_THAT(result, isRefusal(kInvalidState, testing::EndsWith(" stopped.")));
          return;
        }
        // An accepted image belongs to the callback, which destroys it. A refused one stays with
        // the handle and is destroyed on return.
        static_cast<void>(image.release());
        ++accepted;
      }
    };
    {
      // Round 0 stops at once, round 2 only after 6 images were accepted. The producers are joined
      // at the end of this block, after the stop, so `accepted` is final when it is compared.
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
      // Competes with the main thread for work, so either may finish the image that the main
      // thread waits for. It ends when the stop makes the call report 0.
      for (uint32_t count = 1; count;) {
        check(velzo_j2k_enc_ctx_execute(stream.context, nullptr, 1, &count));
      }
    });
    for (int index = 0; index < 20 * kImages; ++index) {
      const ImageHandle image(stream.queue(index));
      check(velzo_j2k_enc_ctx_execute(stream.context, image, 1, nullptr));
      int status = 0;
      // Asks without blocking: the image must be finished by the time the call above returns.
      check(velzo_j2k_enc_img_get_status(image, 0, &status));
      stream.record(image, status);
    }
    check(velzo_j2k_enc_ctx_stop(stream.context));
  }
}

TEST_P(Delivery, BlockingExecuteOutlivesAnImageThatItsCallbackDestroys) {
  Stream stream(options(recordAndDestroy, {kLent}), scene);
  for (int round = 0; round < kRounds; ++round) {
    // No handle owns the image, because the callback destroys it while this call is still running.
    // The call must not touch the image afterwards.
    check(velzo_j2k_enc_ctx_execute(stream.context, stream.queue(0), 1, nullptr));
  }
  check(velzo_j2k_enc_ctx_stop(stream.context));
  EXPECT_EQ(std::ssize(stream.delivered), kRounds);
}

TEST(Saturation, FinishedImagesCountOnlyInTheStrictTest) {
  const Scene scene(tinyRecipe());
  // Without workers, images finish only when this test lends its thread, so each count below is
  // certain.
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

  // Both waits are requested while two images fill the limit of 2. The wait flag without the loose
  // one means the strict test.
  auto loose = std::async(std::launch::async, saturated,
                          VELZO_J2K_ENC_SATURATION_LOOSE | VELZO_J2K_ENC_SATURATION_WAIT);
  auto strict = std::async(std::launch::async, saturated, VELZO_J2K_ENC_SATURATION_WAIT);
  check(velzo_j2k_enc_ctx_execute(stream.context, first, 1, nullptr));
  check(velzo_j2k_enc_ctx_execute(stream.context, second, 1, nullptr));
  EXPECT_EQ(loose.get(), 0);
  // Both images are finished but not destroyed: the strict test still counts 2, the loose one
  // none.
  EXPECT_EQ(strictAndLoose(), std::pair(1, 0));
  // Destroying one leaves 1 of 2 places taken, which is what the strict wait needs to end.
  first.reset();
  EXPECT_EQ(strict.get(), 0);
}

}  // namespace
}  // namespace velzo::test
