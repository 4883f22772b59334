// A stream of small images for the tests of delivery and of waits inside callbacks, which race
// threads against each other. After a change to the queue, run them under the thread sanitizer
// with --gtest_repeat.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <thread>

#include "tests/api/scene.h"

namespace velzo::test {

inline constexpr int kRounds = 4;
inline constexpr int kImages = 12;

// The refusal of a wait for room that only the waiting threads could end.
inline constexpr const char* kNoRoom =
    "Cannot wait while the encoder context is saturated from one of its callbacks, which holds up "
    "the images that the wait is for.";

template <class Event>
void yieldUntil(Event event) {
  while (!event()) std::this_thread::yield();
}

inline Recipe tinyRecipe() {
  return {.layout = Layout::planar(16, 8, 2, 8), .lossless = true, .resolutions = 2};
}

// Shared with the callbacks through the context's custom data.
struct Stream {
  // Every fourth image of a mixed stream fails as it starts, which sends it down another path to
  // its delivery: from the delivery thread, whenever that runs. A test whose answers depend on
  // which thread holds which image wants sound images only.
  enum class Images { Mixed, Sound };

  Stream(const ContextOptions& options, const Scene& picture, Images kind = Images::Mixed)
      : scene(picture), images(kind), context(createContext(describe(options))) {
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

  bool isBad(int index) const { return images == Images::Mixed && index % 4 == 3; }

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
  const Images images;
  const ContextHandle context;
  const ConfigHandle config = createConfig(context, scene.recipe);
  std::mutex mutex;
  std::vector<int> delivered;
};

inline int passOn(velzo_j2k_enc_ctx*, velzo_j2k_enc_img*, int) { return 1; }

inline int record(velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
  Stream::of(context).record(image, status);
  return 0;
}

// Asks for the image to be passed on, too, which must come to nothing.
inline int recordAndDestroy(velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image, int status) {
  record(context, image, status);
  EXPECT_EQ(velzo_j2k_enc_img_destroy(image), 0);
  return 1;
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

}  // namespace velzo::test
