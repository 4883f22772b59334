// Real pictures through the C interface, and back through decoders that are not ours.
#include <gmock/gmock.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "tests/support/codestream_check.h"
#include "tests/support/decoder.h"

namespace velzo::test {
namespace {

using testing::AllOf;
using testing::Ge;
using testing::Le;

constexpr int kOrders = 5;
constexpr uint64_t kPlenty = 1 << 30;

std::vector<RateLimit> layersOf(std::initializer_list<uint64_t> sizes) {
  std::vector<RateLimit> limits;
  for (uint64_t bytes : sizes) limits.push_back({.bytes = bytes, .layer = limits.size()});
  return limits;
}

class Decoding : public testing::Test {
 protected:
  // Every codestream passes the structural check and keeps its limits.
  Bytes encodeChecked(const Recipe& recipe, Content content = Content::Natural, uint32_t seed = 1) {
    picture_ = draw(recipe.layout, content, seed);
    Bytes codestream = encode(context_, recipe, pack(picture_, recipe.layout));
    info_ = checkCodestream(codestream);
    checkLimits(info_, recipe.limits, recipe.tileParts);
    return codestream;
  }

  void expectExact(const Recipe& recipe, Content content = Content::Natural) {
    SCOPED_TRACE(recipe);
    const Picture decoded = decode(encodeChecked(recipe, content));
    EXPECT_EQ(decoded, picture_);
  }

  ContextHandle context_ = createCpuContext();
  Picture picture_;
  CodestreamInfo info_;
};

TEST_F(Decoding, LosslessInEveryOrderWithLayersOddTilesAndSubsampling) {
  for (int order = 0; order < kOrders; ++order) {
    Recipe recipe{.layout = Layout::predefined(VELZO_J2K_ENC_420_U8_P0P1P2, 102, 78),
                  .lossless = true,
                  .resolutions = 4,
                  .tile = {37, 51},
                  .precinct = {16, 32},
                  .codeblock = {8, 4},
                  .progression = order,
                  .limits = layersOf({2000, 4000, kPlenty})};
    expectExact(recipe);

    // The second volume meets precincts that the first has finished, and the third finds nothing.
    recipe.progressionChanges = {{1, 2, 0, 2, 3, (order + 1) % kOrders},
                                 {0, 3, 0, 3, 2, order},
                                 {1, 2, 0, 1, 3, (order + 2) % kOrders},
                                 {0, kAllComponents, 0, kAllResolutions, kAllLayers, order}};
    recipe.tileParts = {
        {1, 2, 0, 4, 0, 3}, {0, 3, 0, 4, 0, 2}, {0, 3, 0, 4, 0, 3}, {0, 1, 0, 1, 0, 1}};
    recipe.sop = recipe.eph = recipe.tlm = true;
    expectExact(recipe);
  }
}

// For such a factor libopenjp2 gets the orders by position wrong, and ffmpeg refuses it. There the
// structural check stands alone.
TEST_F(Decoding, SamplingFactorThree) {
  Recipe recipe{.layout = Layout::planar(120, 90, 2, 8),
                .lossless = true,
                .resolutions = 3,
                .tile = {50, 47},
                .precinct = {8, 8}};
  recipe.layout.formats[1].sampling_factor_x = recipe.layout.formats[1].sampling_factor_y = 3;
  for (recipe.progression = 0; recipe.progression < kOrders; ++recipe.progression) {
    if (recipe.progression < VELZO_J2K_ENC_PROGRESSION_RPCL) expectExact(recipe);
    encodeChecked(recipe);
  }
}

TEST_F(Decoding, FfmpegAgreesOnLayersInEveryOrder) {
  const std::string path = testing::TempDir() + "velzo_layers_" + std::to_string(getpid());
  Recipe recipe{.layout = Layout::predefined(VELZO_J2K_ENC_420_U8_P0P1P2, 120, 90),
                .lossless = true,
                .resolutions = 3,
                .tile = {52, 46},
                .precinct = {16, 16},
                .limits = layersOf({3000, 3200, 5000, kPlenty})};
  for (recipe.progression = 0; recipe.progression < kOrders; ++recipe.progression) {
    const Bytes codestream = encodeChecked(recipe);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(codestream.data()), std::ssize(codestream));

    const std::string command = "ffmpeg -v error -f j2k_pipe -c:v jpeg2000 -i - -f rawvideo - <";
    FILE* output = popen((command + path).c_str(), "r");
    Bytes samples;
    for (int byte = 0; (byte = fgetc(output)) != EOF;) samples.push_back(byte);
    EXPECT_EQ(pclose(output), 0);
    EXPECT_TRUE(samples == pack(picture_, recipe.layout)) << recipe;
  }
  std::filesystem::remove(path);
}

TEST_F(Decoding, LosslessWithFewGuardBits) {
  for (int guardBits : {0, 1}) {
    for (bool mct : {false, true}) {
      expectExact({.layout = Layout::planar(96, 64, 3, 10),
                   .lossless = true,
                   .mct = mct,
                   .guardBits = guardBits},
                  Content::Bars);
    }
  }
}

// Colour differences take a bit more than their samples (T.800 G.2), and where bars of saturated
// colours meet, the wavelet fills it.
TEST_F(Decoding, LosslessColourBarsWithTheColourTransform) {
  const Layout layout = Layout::planar(17, 9, 3, 8);
  for (uint32_t left = 0; left < 35; left += 2) {
    Picture bars(3, Plane{.width = layout.width, .height = layout.height});
    for (uint32_t component = 0; component < 3; ++component) {
      for (uint32_t y = 0; y < layout.height; ++y) {
        for (uint32_t x = 0; x < layout.width; ++x) {
          const uint32_t colour = (left + x) / 5 + 3 * ((left / 2 + y) / 7);
          bars[component].samples.push_back(colour >> component & 1 ? 255 : 0);
        }
      }
    }
    for (int resolutions : {2, 3, 4}) {
      const Recipe recipe{
          .layout = layout, .lossless = true, .mct = true, .resolutions = resolutions};
      SCOPED_TRACE(testing::Message() << "bars moved left by " << left << ", " << recipe);
      EXPECT_EQ(decode(encode(context_, recipe, pack(bars, layout))), bars);
    }
  }
}

TEST_F(Decoding, LosslessUpTo28Bits) {
  for (int guardBits : {1, 2}) {
    Recipe recipe{.layout = Layout::planar(70, 50, 3, 28), .lossless = true, .mct = true};
    recipe.guardBits = guardBits;
    expectExact(recipe, Content::Natural);
    expectExact(recipe, Content::Noise);
  }
  try {
    encodeChecked({.layout = Layout::planar(8, 8, 1, 30), .lossless = true});
    ADD_FAILURE();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, VELZO_J2K_ENC_ERROR_UNSUPPORTED);
  }
}

TEST_F(Decoding, LosslessAtAGreaterSignalledDepthIsScaled) {
  const Picture decoded = decode(encodeChecked({.layout = Layout::planar(50, 40, 3, 8),
                                                .lossless = true,
                                                .mct = true,
                                                .signalledBitDepth = 12}));
  for (Plane& plane : picture_) {
    plane.bitDepth = 12;
    for (int32_t& sample : plane.samples) sample *= 16;
  }
  EXPECT_EQ(decoded, picture_);
}

// Whether a coefficient is the original's upper bit-planes, rounded to the middle of the rest.
bool isTruncationOf(int32_t decoded, int32_t original) {
  if (decoded == 0 || decoded == original) return true;
  const int known = std::countr_zero(static_cast<uint32_t>(decoded)) + 1;
  return (decoded < 0) == (original < 0) &&
         std::abs(decoded) >> known == std::abs(original) >> known;
}

// With one resolution the samples are the coefficients, and a contribution that ends too early or
// with the wrong bytes shows as a wrong bit.
TEST_F(Decoding, EveryLayerDecodesToTrueBitPlanes) {
  const Recipe recipe{.layout = Layout::planar(160, 120, 1, 8),
                      .lossless = true,
                      .resolutions = 1,
                      .codeblock = {8, 4},
                      .limits = layersOf({2000, 5000, 6000, 8000, 11000, 12000, 14000})};
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    const Content content = seed % 2 ? Content::Natural : Content::Noise;
    const Bytes codestream = encodeChecked(recipe, content, seed);
    double previous = 0;
    for (uint32_t layers = 1; layers <= info_.layers; ++layers) {
      const Picture decoded = decode(codestream, {layers});
      EXPECT_TRUE(std::ranges::equal(
          decoded[0].samples, picture_[0].samples,
          [](int a, int b) {
            return b == 0 || isTruncationOf(a - 128, b - 128);  // A sample of 0 may be clipped.
          }))
          << "seed " << seed << ", layers " << layers;
      EXPECT_GT(psnr(picture_, decoded), std::exchange(previous, psnr(picture_, decoded)));
    }
  }
}

TEST_F(Decoding, LimitsHoldAndTheOutermostIsFilled) {
  const std::vector<RateLimit> cases[] = {
      {{9000}},
      {{400, 1, 3}, {2500, 1}, {5000, 6}, {7000}},
      {{300, 0, 3}, {6000}},
      {{1500, 1}, {4000}, {.bytes = 12000, .layer = 1}},
      {{4000, 1}, {4000, 6}, {.bytes = 6000, .layer = 1}},
      layersOf({5000, 5000, 5000, 5000}),
      layersOf({3000, 6000, 6001, 12000}),
  };
  for (const auto& limits : cases) {
    for (Content content : {Content::Natural, Content::Noise}) {
      const Recipe recipe{.layout = Layout::planar(200, 150, 3, 8),
                          .mct = true,
                          .precinct = {64, 64},
                          .codeblock = {16, 16},
                          .limits = limits,
                          .sop = content == Content::Noise};
      SCOPED_TRACE(recipe);
      const Bytes codestream = encodeChecked(recipe, content);
      EXPECT_GE(codestream.size(), limits.back().bytes * 95 / 100);
      decode(codestream);
    }
  }
}

// Until the last layer has chosen where each codeword ends, the earlier layers count their
// contributions on a codeword that ends later. The real packets of these come out a few bytes
// larger than counted, twice over: each needs a second margin before its layers fit. The cases
// were found by a search, and a change in the coded bytes may take them off this path unseen.
TEST_F(Decoding, LayersThatOutgrowTheirCountStillFit) {
  const struct {
    Recipe recipe;
    Content content;
    uint32_t seed;
  } cases[] = {
      {{.layout = Layout::planar(122, 50, 3, 8),
        .resolutions = 3,
        .codeblock = {4, 4},
        .progression = VELZO_J2K_ENC_PROGRESSION_RPCL,
        .limits = layersOf({1148, 1825}),
        .sop = true},
       Content::Bars,
       9070},
      {{.layout = Layout::planar(74, 104, 3, 8),
        .resolutions = 2,
        .codeblock = {4, 8},
        .progression = VELZO_J2K_ENC_PROGRESSION_CPRL,
        .limits = layersOf({6283, 7036})},
       Content::Natural,
       20407},
      {{.layout = Layout::planar(100, 113, 3, 8),
        .resolutions = 3,
        .precinct = {4, 32},
        .codeblock = {16, 4},
        .progression = VELZO_J2K_ENC_PROGRESSION_RPCL,
        .limits = layersOf({7508, 10961, 14578})},
       Content::Bars,
       35579},
  };
  for (const auto& [recipe, content, seed] : cases) {
    SCOPED_TRACE(recipe);
    const Bytes codestream = encodeChecked(recipe, content, seed);
    EXPECT_GE(codestream.size(), recipe.limits.back().bytes * 95 / 100);
    decode(codestream);
  }
}

// The data alone would fit these limits, but not with its packet headers.
TEST_F(Decoding, LimitsJustBelowTheFullSizeHold) {
  Recipe recipe{.layout = Layout::planar(64, 64, 1, 8), .lossless = true, .codeblock = {4, 4}};
  const uint64_t fullSize = encodeChecked(recipe).size();
  for (uint64_t missing : {0, 1, 2, 50, 300}) {
    recipe.limits = {{fullSize - missing}};
    EXPECT_GE(encodeChecked(recipe).size(), fullSize - missing - 20);
  }
}

// Headers and packets that carry nothing need what they need. Below it a limit fails the image, and
// at it every packet that the limit covers is empty.
TEST_F(Decoding, ALimitBelowTheHeadersFailsTheImage) {
  struct Case {
    Recipe recipe;
    const char* message;
  };
  const Layout colour = Layout::planar(64, 64, 3, 8);
  const Case cases[] = {
      {{.layout = colour, .limits = {{10}}},
       "Rate limit (component mask 7 resolution mask 31 layer 0 rate 10) cannot be kept: the "
       "headers and empty packets alone take 197 bytes."},
      // Each SOP and EPH counts, and so does the header of a tile-part that holds nothing else.
      {{.layout = colour,
        .progression = VELZO_J2K_ENC_PROGRESSION_CPRL,
        .tileParts = {{0, 1, 0, kAllResolutions, 0, kAllLayers},
                      {1, kAllComponents, 0, kAllResolutions, 0, kAllLayers}},
        .limits = {{5000}, {20, 0b001}},
        .sop = true,
        .eph = true},
       "Rate limit (component mask 1 resolution mask 31 layer 0 rate 20) cannot be kept: the "
       "headers and empty packets alone take 59 bytes."},
      // A tile-part pays only where it takes one of the limit's packets: the thin tile on the right
      // holds no sample of the sub-sampled components.
      {{.layout = Layout::predefined(VELZO_J2K_ENC_420_U12_MSB16LE_P0P1P2, 34, 16),
        .resolutions = 2,
        .tile = {33, 16},
        .progression = VELZO_J2K_ENC_PROGRESSION_CPRL,
        .tileParts = {{0, 1, 0, kAllResolutions, 0, kAllLayers},
                      {1, 2, 0, kAllResolutions, 0, kAllLayers},
                      {2, kAllComponents, 0, kAllResolutions, 0, kAllLayers}},
        .limits = {{10, 0b010}}},
       "Rate limit (component mask 2 resolution mask 3 layer 0 rate 10) cannot be kept: the "
       "headers and empty packets alone take 16 bytes."},
      // A layer's limit also pays for the empty packets of the layers before it.
      {{.layout = colour, .limits = layersOf({200, 200})},
       "Rate limit (component mask 7 resolution mask 31 layer 1 rate 200) cannot be kept: the "
       "headers and empty packets alone take 212 bytes."},
  };
  for (Case test : cases) {
    SCOPED_TRACE(test.recipe);
    try {
      encodeChecked(test.recipe);
      ADD_FAILURE() << "the image is done";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, VELZO_J2K_ENC_ERROR_UNSUPPORTED);
      EXPECT_STREQ(failure.what(), test.message);
    }
    const std::optional<UnkeptLimit> unkept =
        unkeptLimitOf(test.recipe.limits, Failure(VELZO_J2K_ENC_ERROR_UNSUPPORTED, test.message));
    ASSERT_TRUE(unkept);
    RateLimit& limit = test.recipe.limits[unkept->index];
    limit.bytes = unkept->least;
    const Bytes codestream = encodeChecked(test.recipe);
    EXPECT_EQ(bytesUnder(info_, limit, test.recipe.tileParts), unkept->least);
    decode(codestream);
  }
}

// Their masks differ, but on a single component they select the same packets. The first binds.
TEST_F(Decoding, LimitsOnTheSamePartOfTheImageAllHold) {
  const std::vector<RateLimit> sets[] = {
      {{272}, {963, 0b1}},
      {{300, 0b1}, {900}},
      {{300, VELZO_J2K_ENC_COMP_MASK_ALL, 0b11111}, {900}},
      {{400, VELZO_J2K_ENC_COMP_MASK_ALL, 0b11111}, {900, 0b1}, {700, 0b1, 0b11111}},
  };
  for (const auto& limits : sets) {
    Recipe recipe{.layout = Layout::planar(89, 43, 1, 8), .limits = limits};
    SCOPED_TRACE(recipe);
    const Bytes codestream = encodeChecked(recipe);
    recipe.limits.resize(1);
    EXPECT_TRUE(encodeChecked(recipe) == codestream);
  }
}

TEST_F(Decoding, CinemaFramesFillTheirLimits) {
  constexpr uint64_t kFrameBytes = 31250000 / 48;
  constexpr uint64_t kComponentBytes = 25000000 / 48;
  const Layout layout = Layout::planar(1024, 858, 3, 12);
  velzo_j2k_enc_cfg* handle = nullptr;
  check(velzo_j2k_enc_cfg_create_profile_dci(context_, VELZO_J2K_ENC_PROFILE_DCI_2K, 48, &handle));
  const ConfigHandle config(handle);
  setLayout(config, layout);

  Picture picture = draw(layout, Content::Noise);
  EXPECT_THAT(checkCodestream(encode(context_, config, pack(picture, layout))).bytes,
              AllOf(Ge(kFrameBytes * 99 / 100), Le(kFrameBytes)));

  // With all detail in one component, the limit on its tile-part binds.
  for (size_t component : {1, 2}) std::ranges::fill(picture[component].samples, 100);
  EXPECT_THAT(checkCodestream(encode(context_, config, pack(picture, layout))).tileParts[0].bytes,
              AllOf(Ge(kComponentBytes * 99 / 100), Le(kComponentBytes)));

  // Fast mode must not charge the frame for what that component cannot keep.
  picture[1] = draw(layout, Content::Noise)[1];
  for (int32_t& sample : picture[1].samples) sample /= 256;
  check(velzo_j2k_enc_cfg_set_fast_mode(config, VELZO_J2K_ENC_FAST_MODE_RATE_HINT));
  EXPECT_THAT(checkCodestream(encode(context_, config, pack(picture, layout))).bytes,
              AllOf(Ge(kFrameBytes * 99 / 100), Le(kFrameBytes)));
}

}  // namespace
}  // namespace velzo::test
