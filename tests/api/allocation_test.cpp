// The application's allocator: what a refusal does, and how little a stream asks of it.

#include <cstring>

#include "tests/api/scene.h"
#include "tests/support/counting_allocator.h"

namespace velzo::test {
namespace {

// Runs the encoder on an allocator that counts requests and can refuse one, and checks its output
// against the scene's expected codestream. One suite refuses each request in turn and retries on
// whatever survived. The others warm a context up first, then measure what further images request
// or how many bytes stay live. They all build their context through the same fixture, so the
// allocator has to outlive the context and configuration made from it.
enum class Mode { Plain, RateLimited, Fast, Grey };
// In the order of the enumerators and of the suites' value lists, because names are looked up by a
// test's index, not by its mode.
constexpr const char* kModeNames[] = {"Plain", "RateLimited", "Fast", "Grey"};

Recipe recipeOf(Mode mode) {
  // The picture of the device encoders' table.
  if (mode == Mode::Grey) {
    return {.layout = Layout::planar(64, 48, 1, 8), .lossless = true, .resolutions = 3};
  }
  Recipe recipe = smallRecipe();
  if (mode == Mode::Plain) {
    recipe.tile = {32, 16};
    recipe.tlm = true;
    return recipe;
  }
  recipe.lossless = false;
  recipe.mct = true;
  recipe.limits = {{1200}};
  recipe.fastMode = mode == Mode::Fast;
  return recipe;
}

class Allocation : public testing::TestWithParam<Mode> {
 protected:
  // With one thread even fast mode gives the same bytes each time.
  ContextHandle createCountedContext(CountingAllocator& allocator) const {
    const ContextConfigHandle config = createContextConfig();
    check(velzo_j2k_enc_ctx_cfg_add_cpu(config, 1, 0, 1));
    check(velzo_j2k_enc_ctx_cfg_set_allocator(config, CountingAllocator::allocate,
                                              CountingAllocator::deallocate, &allocator));
    return createContext(config);
  }

  // The result is built before the local handle destroys the image, so by the next call this image
  // is gone.
  Bytes encodeFromPool(velzo_j2k_enc_ctx* context, velzo_j2k_enc_cfg* config) const {
    const ImageHandle image = createImage(context);
    void* buffer = nullptr;
    check(velzo_j2k_enc_img_get_samples_buffer(image, scene.samples.size(), &buffer));
    std::memcpy(buffer, scene.samples.data(), scene.samples.size());
    check(velzo_j2k_enc_img_encode(image, config));
    return codestreamOf(image);
  }

  // Noise, so that the lossless codestream outgrows its first chunk.
  const Scene scene{recipeOf(GetParam()), Content::Noise};
};

// The growth of a stream is measured against the sizes of the small picture alone.
class StreamAllocation : public Allocation {};

constexpr auto kModeName = [](const auto& test) { return kModeNames[test.index]; };
INSTANTIATE_TEST_SUITE_P(, Allocation,
                         testing::Values(Mode::Plain, Mode::RateLimited, Mode::Fast, Mode::Grey),
                         kModeName);
INSTANTIATE_TEST_SUITE_P(, StreamAllocation,
                         testing::Values(Mode::Plain, Mode::RateLimited, Mode::Fast), kModeName);

TEST_P(Allocation, EachRefusalIsAnErrorThatLeavesTheContextUsable) {
  for (int64_t refused = 0;; ++refused) {
    SCOPED_TRACE(refused);
    // Declared outside the inner block, so that the handles are gone when the live blocks are
    // counted.
    CountingAllocator allocator;
    allocator.refusedRequest = refused;
    {
      ContextHandle context;
      ConfigHandle config;
      // Handles that were already made are kept, so a retry after a late refusal runs on the very
      // context that met it.
      auto attempt = [&] {
        if (!context) context = createCountedContext(allocator);
        if (!config) config = createConfig(context, scene.recipe);
        attach(createImage(context), refused);
        EXPECT_EQ(encodeFromPool(context, config), scene.codestream);
      };
      try {
        attempt();
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, kOutOfMemory) << failure.what();
        // Outside the try block: a second failure is not caught here and fails the test.
        attempt();
      }
    }
    ASSERT_EQ(allocator.liveBlocks, 0);
    // Requests count from 0: if a pass makes 5 in all, refusing number 5 refuses nothing, and
    // every earlier one has had its turn.
    if (allocator.requests <= refused) break;
  }
}

TEST_P(Allocation, WarmedUpStreamAllocatesOnlyItsImageHandles) {
  constexpr int kImages = 10;
  CountingAllocator allocator;
  const ContextHandle context = createCountedContext(allocator);
  const ConfigHandle config = createConfig(context, scene.recipe);
  for (int image = 0; image < kImages; ++image) encodeFromPool(context, config);

  const int64_t before = allocator.requests;
  for (int image = 0; image < kImages; ++image) {
    EXPECT_EQ(encodeFromPool(context, config), scene.codestream);
  }
  // An exact count: ten images, ten requests.
  EXPECT_EQ(allocator.requests - before, kImages);
}

// Pooled buffers change roles from one image to the next, and each role asks for a multiple of what
// the image has so far: that must not ratchet up.
TEST_P(StreamAllocation, OfUnlikeAndFailingImagesStopsGrowing) {
  CountingAllocator allocator;
  const ContextHandle context = createCountedContext(allocator);
  const ConfigHandle config = createConfig(context, scene.recipe);
  ImageHandle held[3];
  uint8_t tooSmall[100];
  auto streamAndMeasure = [&] {
    // Slots repeat every 3 images, sizes every 4 and failures every 5, so 60 images meet each
    // combination once.
    for (int index = 0; index < 60; ++index) {
      // Assigning destroys the image queued three turns earlier, after the new one is created.
      ImageHandle& image = held[index % std::size(held)] = createImage(context);
      // Widths run 40, 20, 10, 5; the byte count below is halved in step.
      check(velzo_j2k_enc_cfg_set_size(config, 40 >> index % 4, 24));
      const size_t size = scene.samples.size() >> index % 4;
      void* buffer = nullptr;
      check(velzo_j2k_enc_img_get_samples_buffer(image, size, &buffer));
      std::memcpy(buffer, scene.samples.data(), size);
      const bool fails = index % 5 == 0;
      if (fails) check(velzo_j2k_enc_img_set_cstream_buffer(image, tooSmall, sizeof tooSmall));
      // Succeeds even for an image that fails: the failure shows in the image's status.
      check(velzo_j2k_enc_img_encode(image, config));
      EXPECT_THAT(image, hasFailedWith(fails ? kInvalidState : 0, testing::_));
    }
    return allocator.liveBytes.load();
  };

  streamAndMeasure();
  // The first pass only fills the pools. Each measurement is taken with the last three images
  // still held, so the passes compare like with like.
  const int64_t warmedUp = streamAndMeasure();
  constexpr int64_t kHeapRounding = 1024;
  EXPECT_LE(streamAndMeasure(), warmedUp + kHeapRounding);
}

}  // namespace
}  // namespace velzo::test
