// The CPU encoder through the C interface, checked with an independent decoder.
#include <gmock/gmock.h>

#include <thread>

#include "tests/support/client.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/decoder.h"

namespace velzo::test {
namespace {

using testing::HasSubstr;

constexpr int kPredefinedLayouts = 32;
constexpr int kRgb = VELZO_J2K_ENC_444_U8_P012;

// Exact when lossless; else as close as the default quantization leaves it.
void expectRoundTrip(velzo_j2k_enc_ctx* context, const Recipe& recipe,
                     Content content = Content::Natural) {
  SCOPED_TRACE(recipe);
  const Picture picture = draw(recipe.layout, content);
  // The samples take the whole path from drawing and packing to encoding and decoding, so an error
  // in any layout or stage shows up as a difference from the drawn picture.
  const Picture decoded = decode(encode(context, recipe, pack(picture, recipe.layout)));
  if (recipe.lossless) {
    EXPECT_EQ(decoded, picture);
  } else {
    EXPECT_GT(psnr(picture, decoded), 40);
  }
}

ContextHandle createCountedContext(CountingAllocator& allocator, int threads) {
  const auto config = createContextConfig();
  // The context keeps using the allocator until it is destroyed, so callers declare the allocator
  // first.
  check(velzo_j2k_enc_ctx_cfg_set_allocator(config, CountingAllocator::allocate,
                                            CountingAllocator::deallocate, &allocator));
  check(velzo_j2k_enc_ctx_cfg_add_cpu_threads(config, threads));
  return createContext(config);
}

// Small blocks give a small picture many strips, and many groups of blocks in each.
Recipe manyStrips(uint32_t width, uint32_t height) {
  return {.layout = Layout::predefined(kRgb, width, height),
          .lossless = true,
          .mct = true,
          .resolutions = 4,
          .codeblock = {4, 4}};
}

TEST(CpuEncoder, ReadsEveryPredefinedLayout) {
  const auto context = createCpuContext();
  for (int type = 1; type <= kPredefinedLayouts; ++type) {
    const Layout layout = Layout::predefined(type, 86, 22);
    // The transform needs three components of equal sampling. A second plane narrower than the
    // image rules out the 4:2:2 and 4:2:0 layouts.
    const bool mct = layout.formats.size() >= 3 && layout.planeWidth(1) == layout.width;
    expectRoundTrip(context, {.layout = layout, .lossless = true, .mct = mct});
    if (layout.formats[0].bit_depth >= 8) expectRoundTrip(context, {.layout = layout, .mct = mct});
  }
}

TEST(CpuEncoder, ReadsV210OfAnyWidth) {
  const auto context = createCpuContext();
  // v210 packs 6 pixels into 16 bytes and pads rows to groups of 48 pixels, so the widths lie on
  // and around both multiples.
  for (uint32_t width : {1, 2, 5, 6, 7, 47, 48, 49, 101}) {
    expectRoundTrip(
        context,
        {.layout = Layout::predefined(VELZO_J2K_ENC_422_U10_V210, width, 9), .lossless = true},
        Content::Noise);
  }
}

TEST(CpuEncoder, ReadsExplicitFormatsTileByTile) {
  constexpr int kWidth = 75;
  constexpr int kHeight = 41;
  // Offsets and strides count samples of the component's own type. In units of kArea bytes the
  // components therefore start at 0, 2, 4, 8 and 12 and do not overlap. The first is stored
  // backwards from its last sample, the second bottom row first, the third column by column, and
  // the fourth uses every second sample.
  constexpr int kArea = kWidth * kHeight;
  // Each has a stretch of the buffer to itself.
  const Layout layout{
      .width = kWidth,
      .height = kHeight,
      .formats = {
          {VELZO_J2K_ENC_DATA_TYPE_8BIT, kArea - 1, -1, -kWidth, 6, 1, 1, 1, 1},
          {VELZO_J2K_ENC_DATA_TYPE_16BIT_BE, 2 * kArea - kWidth, 1, -kWidth, 12, 4, 0, 1, 1},
          {VELZO_J2K_ENC_DATA_TYPE_32BIT_BE, kArea, kHeight, 1, 14, 17, 1, 1, 1},
          {VELZO_J2K_ENC_DATA_TYPE_32BIT_LE, 2 * kArea, 2, kWidth, 17, 3, 0, 3, 2},
          {VELZO_J2K_ENC_DATA_TYPE_16BIT_LE, 6 * kArea, 1, kWidth, 1, 15, 0, 4, 4},
      }};
  const auto context = createCpuContext();
  // An extent of 0x0 means no tiling. Tiles of 37x13 give 3 columns and 4 rows, and the last
  // column is only one sample wide, at x 74. The components sampled every 3 and every 4 columns
  // have nothing there, so some of their tiles are empty.
  for (Extent tile : {Extent{0, 0}, Extent{37, 13}}) {
    expectRoundTrip(context, {.layout = layout, .lossless = true, .tile = tile}, Content::Noise);
  }
}

TEST(CpuEncoder, ScalesLosslessSamplesToTheSignalledDepth) {
  const auto context = createCpuContext();
  for (int type : {VELZO_J2K_ENC_444_U10_LSB16LE_P012, VELZO_J2K_ENC_422_U10_V210}) {
    const Recipe recipe{.layout = Layout::predefined(type, 50, 20),
                        .lossless = true,
                        .mct = type != VELZO_J2K_ENC_422_U10_V210,
                        .signalledBitDepth = 13};
    Picture picture = draw(recipe.layout, Content::Noise);
    // Packed before the loop below changes the picture, so the encoder sees the 10-bit samples.
    // Raising them to 13 bits multiplies by 2^3 = 8, and the decoder must return exactly that.
    const Bytes samples = pack(picture, recipe.layout);
    for (Plane& plane : picture) {
      plane.bitDepth = 13;
      for (int32_t& sample : plane.samples) sample *= 8;
    }
    EXPECT_EQ(decode(encode(context, recipe, samples)), picture);
  }
}

TEST(CpuEncoder, CodesEmptyBandsAndResolutions) {
  const struct {
    uint32_t width, height;
    int resolutions;
    Extent tile;
  } cases[] = {{8, 64, 5, {}},    {64, 8, 5, {}},       {1, 1, 11, {}},
               {1, 300, 6, {}},   {300, 1, 6, {}},      {33, 33, 1, {}},
               {7, 7, 4, {1, 1}}, {20, 90, 6, {3, 83}}, {90, 20, 6, {83, 3}}};
  const auto context = createCpuContext();
  for (const auto& [width, height, resolutions, tile] : cases) {
    for (bool lossless : {true, false}) {
      expectRoundTrip(context, {.layout = Layout::planar(width, height, 2, 8),
                                .lossless = lossless,
                                .resolutions = resolutions,
                                .tile = tile});
    }
  }
}

// The heights end each level just before, at and just behind the end of a strip, and the second
// tile starts on an odd row.
TEST(CpuEncoder, JoinsStripsAtAnyHeight) {
  const auto context = createCpuContext(4);
  for (uint32_t height : {127, 129, 131, 142, 145, 159, 162, 263, 289}) {
    Recipe recipe = manyStrips(120, height);
    // Both filters get their share of the heights: 142, 162, 263 and 289 are coded losslessly, the
    // others not.
    recipe.lossless = height % 2 == 0 || height > 200;
    expectRoundTrip(context, recipe);
  }
  for (bool lossless : {true, false}) {
    Recipe recipe = manyStrips(120, 400);
    recipe.lossless = lossless;
    // Tiles start at rows 0, 191 and 382, so the last one has only 18 rows.
    recipe.tile = {120, 191};
    expectRoundTrip(context, recipe);
  }
}

// Only here do the components of one group want strips of different heights.
TEST(CpuEncoder, JoinsUnequalStripsOfV210) {
  const auto context = createCpuContext(4);
  // One resolution means no wavelet transform at all, while four send the strips through three
  // levels of it.
  for (int resolutions : {1, 4}) {
    expectRoundTrip(context, {.layout = Layout::predefined(VELZO_J2K_ENC_422_U10_V210, 201, 500),
                              .lossless = true,
                              .resolutions = resolutions,
                              .codeblock = {16, 16}});
  }
}

// Wide enough for every kind of work to run in several parts.
TEST(CpuEncoder, WritesTheSameBytesWithAnyThreads) {
  Recipe recipe{.layout = Layout::predefined(kRgb, 2100, 80), .lossless = true, .mct = true};
  const auto context = createCpuContext(8);
  expectRoundTrip(context, recipe);

  recipe.lossless = false;
  // The limit makes the encoder choose what to leave out, and that choice must not depend on the
  // order in which threads finish blocks.
  recipe.limits = {{.bytes = 40'000}};
  const Bytes samples = pack(draw(recipe.layout), recipe.layout);
  EXPECT_EQ(encode(context, recipe, samples), encode(createCpuContext(1), recipe, samples));
}

// Were the two to share the thread, the small one would be delivered first.
TEST(CpuEncoder, FinishesAnOlderImageBeforeANewerOne) {
  const auto contextConfig = createContextConfig();
  check(velzo_j2k_enc_ctx_cfg_add_cpu_threads(contextConfig, 1));
  check(velzo_j2k_enc_ctx_cfg_set_encoded_img_callback(contextConfig, nullptr, false));
  const auto context = createContext(contextConfig);
  const Recipe large = manyStrips(120, 600);
  const auto configs = {createConfig(context, large), createConfig(context, manyStrips(8, 8))};
  // The small image reads from the start of the same buffer, which is far larger than it needs.
  const Bytes samples = pack(draw(large.layout), large.layout);

  std::vector<ImageHandle> images;
  // Both images are submitted before either is fetched, so they compete for the one thread.
  for (const auto& config : configs) images.push_back(submit(context, config, samples));
  for (const auto& expected : images) {
    velzo_j2k_enc_img* delivered = nullptr;
    check(velzo_j2k_enc_ctx_get_encoded_img(context, 1, &delivered, nullptr));
    EXPECT_EQ(delivered, expected.get());
  }
}

// The first large request is a block coder's or its codewords', and holds up all block coding. The
// spare threads meanwhile run ahead until no block encoder is left for the next strip.
TEST(CpuEncoder, WaitsWhileEveryBlockEncoderIsBusy) {
  struct Stall {
    bool thenRefuses;
    std::atomic<bool> due = false;
  };
  auto allocate = [](void* data, size_t size, void** block) -> int {
    Stall& stall = *static_cast<Stall*>(data);
    // The size is tested first, so small requests do not use up the stall. The exchange lets just
    // one thread take it, even when several ask at once.
    if (size > 1 << 20 && stall.due.exchange(false)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (stall.thenRefuses) return 1;
    }
    // Returns 0 on success and 1 when malloc fails, the same convention as the refusal above.
    return (*block = malloc(size)) == nullptr;
  };
  auto deallocate = [](void*, void* block) { free(block); };
  // With one resolution the picture is a single column of 5000 / 4 = 1250 blocks, so there are
  // many strips with very little work in each.
  const Recipe recipe{.layout = Layout::planar(4, 5000, 1, 8),
                      .lossless = true,
                      .resolutions = 1,
                      .codeblock = {4, 4}};

  for (bool refuses : {false, true}) {
    // Declared before the context, which calls the allocator with its address up to its own
    // destruction.
    Stall stall{refuses};
    const auto contextConfig = createContextConfig();
    check(velzo_j2k_enc_ctx_cfg_set_allocator(contextConfig, allocate, deallocate, &stall));
    check(velzo_j2k_enc_ctx_cfg_add_cpu_threads(contextConfig, 16));
    const auto context = createContext(contextConfig);
    // Armed only now, so that no request made while creating the context sets off the stall.
    stall.due = true;
    if (refuses) {
      EXPECT_THAT([&] { expectRoundTrip(context, recipe); },
                  testing::ThrowsMessage<Failure>(HasSubstr("Memory allocation")));
    }
    // Without refusal this is the encode that stalls. With it, this one shows that the same
    // context works again after the failure.
    expectRoundTrip(context, recipe);
  }
}

TEST(CpuEncoder, FastModeKeepsTheLimitAndTheQuality) {
  constexpr uint64_t kLimit = 12'000;
  Recipe recipe{.layout = Layout::predefined(kRgb, 320, 240), .mct = true, .tile = {160, 240}};
  recipe.limits = {{.bytes = kLimit}};
  const Picture picture = draw(recipe.layout);
  const Bytes samples = pack(picture, recipe.layout);
  const auto context = createCpuContext(0);
  const double thorough = psnr(picture, decode(encode(context, recipe, samples)));

  recipe.fastMode = true;
  // The second round meets a context that has already coded in fast mode, and must keep the same
  // bounds.
  for (int image = 0; image < 2; ++image) {
    const Bytes codestream = encode(context, recipe, samples);
    EXPECT_LE(codestream.size(), kLimit);
    // The limit must also be used: 95 percent of 12000 is 11400 bytes.
    EXPECT_GT(codestream.size(), kLimit * 95 / 100);
    EXPECT_GT(psnr(picture, decode(codestream)), thorough - 0.2);
  }

  // Fast mode stays on here, and without a limit it must not cost a lossless image any bit.
  recipe.limits = {};
  recipe.lossless = true;
  expectRoundTrip(context, recipe);
}

TEST(CpuEncoder, FailsOnlyTheImageWhoseBlocksOverflow) {
  Recipe recipe = manyStrips(120, 300);
  recipe.lossless = false;
  // Without guard bits the strong edges of the bars need more bitplanes than a block may have. At
  // 30 by 75 blocks per component, other blocks are still under way when one fails.
  recipe.guardBits = 0;
  recipe.resolutions = 1;
  const Bytes samples = pack(draw(recipe.layout, Content::Bars), recipe.layout);
  const auto context = createCpuContext(4);
  EXPECT_THAT([&] { encode(context, recipe, samples); },
              testing::ThrowsMessage<Failure>(HasSubstr("Too many bitplanes")));
  // The failure must stay with its image: the same context then codes another one exactly.
  expectRoundTrip(context, manyStrips(120, 140));
}

// The refusals hit the scheduling of later strips while earlier ones are being coded.
TEST(CpuEncoder, DrainsItsGraphWhicheverAllocationFails) {
  Recipe recipe = manyStrips(58, 144);
  recipe.resolutions = 2;
  recipe.fastMode = true;
  const Bytes samples = pack(draw(recipe.layout, Content::Flat), recipe.layout);
  const Bytes expected = encode(createCpuContext(), recipe, samples);

  bool reached = true;
  // Tries every second request, counted from the start of the encode, until one lies beyond all
  // that the encode makes.
  for (int64_t refused = 0; reached; refused += 2) {
    CountingAllocator allocator;
    {
      const auto context = createCountedContext(allocator, 2);
      const auto config = createConfig(context, recipe);
      // Counting from the requests made so far puts the refusal inside the encode and not in the
      // setup. An offset of 0 refuses the very next request.
      allocator.refusedRequest = allocator.requests + refused;
      try {
        // An encode that gets through must give the expected bytes, and one that does not must
        // report the allocation.
        EXPECT_EQ(encode(context, config, samples), expected);
      } catch (const Failure& failure) {
        EXPECT_THAT(failure.what(), HasSubstr("Memory allocation"));
      }
      // Reads the index and disarms the refusal in one step. It has to come before the next
      // encode, which runs on the same context and must succeed.
      reached = allocator.requests > allocator.refusedRequest.exchange(CountingAllocator::kNever);
      ASSERT_EQ(encode(context, config, samples), expected) << "after refusal " << refused;
    }
    // Checked outside the block, once the context and the configuration have returned their
    // memory.
    ASSERT_EQ(allocator.liveBlocks, 0);
  }
}

TEST(CpuEncoder, AllocatesOnlyTheImageOnceWarm) {
  Recipe limited = manyStrips(120, 300);
  limited.limits = {{.bytes = 20'000}};
  Recipe fast = limited;
  fast.fastMode = true;
  for (const Recipe& recipe : {manyStrips(120, 300), limited, fast}) {
    CountingAllocator allocator;
    const auto context = createCountedContext(allocator, 1);
    const auto config = createConfig(context, recipe);
    const Bytes samples = pack(draw(recipe.layout), recipe.layout);
    auto requestsOf = [&](auto action) {
      const int64_t before = allocator.requests;
      action();
      return allocator.requests - before;
    };
    // Two images let the context build up its reusable buffers before anything is counted.
    for (int image = 0; image < 2; ++image) encode(context, config, samples);
    const int64_t liveBlocks = allocator.liveBlocks;

    // The image made here is released at once. Its requests are the measure, because an encode
    // needs an image of its own and should ask for nothing else.
    const int64_t forTheImage = requestsOf([&] { createImage(context); });
    for (int image = 0; image < 2; ++image) {
      EXPECT_EQ(requestsOf([&] { encode(context, config, samples); }), forTheImage) << recipe;
    }
    // An equal number of requests could still hide blocks that are never returned, so the live
    // ones are compared too.
    EXPECT_EQ(allocator.liveBlocks, liveBlocks);
  }
}

// A coefficient takes four bytes. What does grow is the room for the codestream and tier 2's nodes.
TEST(CpuEncoder, HoldsStripsAndNotTheFrame) {
  constexpr uint32_t kWidth = 2048;
  constexpr uint32_t kHeight = 1024;
  auto bytesFor = [](uint32_t height) {
    CountingAllocator allocator;
    const Recipe recipe{
        .layout = Layout::planar(kWidth, height, 1, 8), .lossless = true, .resolutions = 2};
    // The context is a temporary and is gone before the bytes are read, so the count does not fall
    // when memory is returned.
    encode(createCountedContext(allocator, 1), recipe, Bytes(kWidth * height, 128));
    return allocator.grantedBytes.load();
  };
  // The taller picture has 2048 * 1024 more coefficients, 8 MiB at four bytes each. Only 4 MiB of
  // growth is allowed, so an encoder that held the whole frame would fail.
  EXPECT_LT(bytesFor(2 * kHeight), bytesFor(kHeight) + 2 * kWidth * kHeight);
}

}  // namespace
}  // namespace velzo::test
