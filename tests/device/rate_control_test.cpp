// Rate control on the device, forced whatever the device and the size of the image.
#include <gmock/gmock.h>

#include "tests/device/device_fixture.h"
#include "tests/support/codestream_check.h"
#include "tests/support/decoder.h"
#include "tests/support/log_capture.h"

namespace velzo::test {
namespace {

constexpr char kForce[] = "VELZO_FORCE_GPU_RATE_CONTROL_QOTEW7MUZYBIND";

std::vector<RateLimit> layerLimits(std::initializer_list<uint64_t> bytes) {
  std::vector<RateLimit> limits;
  for (uint64_t each : bytes)
    limits.push_back({.bytes = each, .layer = static_cast<uint32_t>(limits.size())});
  return limits;
}

void expectHostsQuality(const RandomCase& test, const Bytes& device, const Bytes& host) {
  constexpr double kToleranceDb = 0.1;
  uint32_t lastLayer = 0;
  for (const RateLimit& limit : test.recipe.limits) {
    lastLayer = std::max(lastLayer, limit.layer.value_or(0));
  }
  for (uint32_t layers = 1; layers <= lastLayer + 1; ++layers) {
    EXPECT_GE(psnr(test.picture, decode(device, {layers})),
              psnr(test.picture, decode(host, {layers})) - kToleranceDb)
        << layers << " layers";
  }
}

class DeviceRateControl : public DeviceTest {
 protected:
  DeviceRateControl() { setenv(kForce, "", true); }
  ~DeviceRateControl() override { unsetenv(kForce); }

  // Given a list of failures, a failed image leaves its failure there and an empty codestream.
  std::vector<Bytes> encodeInBatches(std::span<const RandomCase> cases,
                                     std::vector<std::optional<Failure>>* failures = nullptr) {
    LogCapture log(VELZO_J2K_ENC_LOG_DEBUG);
    const ContextHandle context = createDeviceContext();
    std::vector<ImageHandle> images;
    Gate gate(context);
    for (const RandomCase& test : cases) images.push_back(submitCase(context, test));
    gate.open();
    std::vector<Bytes> codestreams;
    for (const ImageHandle& image : images) {
      try {
        codestreams.push_back(codestreamOf(image));
        if (failures) failures->emplace_back();
      } catch (const Failure& failure) {
        if (!failures) throw;
        codestreams.emplace_back();
        failures->push_back(failure);
      }
    }

    // Tier 2 counts the bytes of every volume exactly, and says so if it has to step in.
    const std::vector<std::string> messages = log.takeMessages();
    EXPECT_THAT(messages, testing::Contains(testing::HasSubstr("is forcing GPU rate control")));
    EXPECT_EQ(std::ranges::count_if(messages,
                                    [](const std::string& line) {
                                      return line.starts_with("Device rate control exceeded");
                                    }),
              0);
    return codestreams;
  }

  // The first of the functions that drive a backend's pipeline launches its kernels.
  size_t kernelLaunches() const {
    return backend_->callCount(backend_->pipelineFunctions().front());
  }

  Extent smallCodeblock() const {
    const std::span<const Extent> sizes = backend_->codeblockSizes();
    return sizes.empty() ? Extent{8, 8} : sizes.front();
  }

  const Layout colour_ = Layout::predefined(VELZO_J2K_ENC_444_U8_P012, 400, 300);
};

TEST_F(DeviceRateControl, KeepsTheLimitsAtTheHostsQuality) {
  const Layout deep = Layout::planar(500, 260, 1, 12);
  const RandomCase cases[] = {
      caseOf({.layout = colour_, .mct = true, .limits = {{20'000}}}),
      caseOf({.layout = colour_, .mct = true, .limits = {{30'000}, {12'000, 0b001}}}),
      caseOf({.layout = colour_,
              .limits = {{40'000}, {11'000, 0b010}, {1500, 0b010, 0b111}},
              .sop = true,
              .eph = true}),
      caseOf({.layout = colour_, .limits = {{25'000}, {3000, VELZO_J2K_ENC_COMP_MASK_ALL, 0b111}}}),
      caseOf({.layout = deep, .lossless = true, .tile = {190, 150}, .limits = {{30'000}}}),
      caseOf(
          {.layout = deep, .codeblock = {64, 64}, .limits = layerLimits({8000, 20'000, 50'000})}),
      caseOf({.layout = deep, .precinct = {64, 64}, .limits = {{60'000}}}, Content::Noise),
      // Identical code-blocks, whose equal slopes have to be taken in the host's order.
      caseOf({.layout = Layout::planar(384, 384, 1, 8),
              .resolutions = 1,
              .precinct = {128, 128},
              .limits = {{400}}},
             Content::Flat),
      caseOf({.layout = deep, .resolutions = 1, .limits = layerLimits({333, 1000})}, Content::Flat),
  };
  const std::vector<Bytes> codestreams = encodeInBatches(cases);

  for (size_t index = 0; const RandomCase& test : cases) {
    const Recipe& recipe = test.recipe;
    SCOPED_TRACE(testing::PrintToString(recipe));
    const Bytes& device = codestreams[index++];
    const bool layered = recipe.limits[0].layer.has_value();
    EXPECT_LE(device.size(), (layered ? recipe.limits.back() : recipe.limits[0]).bytes);
    expectHostsQuality(test, device, encode(cpu_, recipe, test.samples));
  }
}

// The host chooses as the device does, so only the kernels tell that the device did the work.
// Without the force it leaves an image this small to the host.
TEST_F(DeviceRateControl, RunsOnTheDevice) {
  const RandomCase cases[] = {caseOf({.layout = colour_, .limits = {{20'000}}})};
  size_t launches = kernelLaunches();
  encodeInBatches(cases);
  const size_t forced = kernelLaunches() - launches;

  unsetenv(kForce);
  launches = kernelLaunches();
  expectCpuBytesInBatches(createDeviceContext(), cases);
  EXPECT_GT(forced, kernelLaunches() - launches);
}

// In small layers the headers take much of the room, and a single truncation point shows.
TEST_F(DeviceRateControl, KeepsTheHostsQualityInEverySmallLayer) {
  const Layout small = Layout::planar(120, 90, 3, 8);
  const std::vector<RateLimit> limitSets[] = {
      layerLimits({300, 400, 700, 1200, 2000, 4000, 9000}),
      // The first layer has to leave the others room for packets that carry nothing, and no more.
      layerLimits({600, 601, 602, 603, 604, 1500}),
      // The same, without a limit of its own.
      {{500, 0b001}, {400, 0b010}, {.bytes = 800, .layer = 1}},
      {{200, 0b001, 0b1}, {600, 0b001}, {1000}, {.bytes = 2500, .layer = 1}},
  };
  std::vector<RandomCase> cases;
  for (const auto& limits : limitSets) {
    for (const bool lossless : {false, true}) {
      cases.push_back(caseOf({.layout = small,
                              .lossless = lossless,
                              .resolutions = 3,
                              .precinct = {64, 64},
                              .codeblock = smallCodeblock(),
                              .limits = limits}));
    }
  }
  const std::vector<Bytes> codestreams = encodeInBatches(cases);
  for (size_t index = 0; const RandomCase& test : cases) {
    SCOPED_TRACE(testing::PrintToString(test.recipe));
    expectHostsQuality(test, codestreams[index++], encode(cpu_, test.recipe, test.samples));
  }
}

// Below 1024 bytes the host leaves no slack, so one byte counted differently moves a layer's end.
// None ends among equal slopes here. With the last seed, one ends on a 0xFF that termination makes.
TEST_F(DeviceRateControl, CountsLayersToTheByte) {
  std::vector<RandomCase> cases;
  for (const uint32_t seed : {1, 2, 3, 4, 5, 6, 7, 231}) {
    cases.push_back(caseOf({.layout = Layout::planar(24, 24, 1, 6),
                            .lossless = true,
                            .resolutions = 3,
                            .tile = {8, 8},
                            .codeblock = {16, 16},
                            .limits = layerLimits({450, 550, 650, 750, 850, 950})},
                           Content::Noise, seed));
  }
  const std::vector<Bytes> codestreams = encodeInBatches(cases);
  for (size_t index = 0; const auto& [recipe, picture, samples] : cases) {
    EXPECT_TRUE(codestreams[index] == encode(cpu_, recipe, samples)) << "case " << index;
    ++index;
  }
}

TEST_F(DeviceRateControl, FillsABindingLimitLikeTheHost) {
  const Layout grey = Layout::planar(384, 384, 1, 8);
  const RandomCase cases[] = {
      // Thousands of candidates, which take several tiles to sort.
      caseOf({.layout = grey, .precinct = {256, 256}, .codeblock = {16, 16}, .limits = {{20'000}}},
             Content::Noise),
      caseOf({.layout = grey,
              .precinct = {64, 64},
              .codeblock = smallCodeblock(),
              .limits = {{60'000}}},
             Content::Noise),
      // Packets of a few bytes, where each header's rounding and stuffing count.
      caseOf({.layout = grey, .resolutions = 3, .precinct = {16, 16}, .limits = {{9000}}}),
      // Identical code-blocks, and so equal slopes.
      caseOf({.layout = grey, .resolutions = 1, .limits = {{700}}}, Content::Flat),
      // A first layer without a limit of its own, whose parts together outgrow the second.
      caseOf({.layout = colour_,
              .limits = {{20'000, 0b001}, {20'000, 0b010}, {.bytes = 30'000, .layer = 1}}}),
      // A first layer that has to leave the second room for packets that carry nothing.
      caseOf({.layout = colour_, .limits = layerLimits({30'000, 30'001}), .sop = true}),
  };
  const std::vector<Bytes> codestreams = encodeInBatches(cases);
  for (size_t index = 0; const auto& [recipe, picture, samples] : cases) {
    SCOPED_TRACE(testing::PrintToString(recipe));
    const Bytes& device = codestreams[index++];
    EXPECT_GE(device.size(), 0.999 * encode(cpu_, recipe, samples).size());
    EXPECT_NO_THROW(decode(device));
  }
}

// At the least that the headers and empty packets need, as the host finds it.
TEST_F(DeviceRateControl, LeavesThePacketsOfAVolumeWithoutBudgetEmpty) {
  RandomCase cases[] = {caseOf({.layout = colour_, .limits = {{1}}}),
                        caseOf({.layout = colour_, .limits = {{1, 0b010}}})};
  for (auto& [recipe, picture, samples] : cases) {
    ASSERT_EQ(encodeRaisingLimits(cpu_, recipe, samples).raised.size(), 1u);
  }
  const std::vector<Bytes> codestreams = encodeInBatches(cases);
  for (size_t index = 0; const auto& [recipe, picture, samples] : cases) {
    EXPECT_TRUE(codestreams[index++] == encode(cpu_, recipe, samples)) << recipe;
  }
}

// Some of the limits drawn are too small even for the headers and empty packets: those images fail
// as they do on the host, and the rest of the batch is done.
TEST_F(DeviceRateControl, KeepsAnyLimitsAmongImagesWithout) {
  std::vector<RandomCase> cases = drawCases(700, 60, 100);
  // One image with larger precincts would leave the rest of the batch to the host.
  for (auto& [recipe, picture, samples] : cases) {
    recipe.precinct = {std::min(recipe.precinct.width, 32 * recipe.codeblock.width),
                       std::min(recipe.precinct.height, 32 * recipe.codeblock.height)};
  }
  std::vector<std::optional<Failure>> failures;
  const std::vector<Bytes> codestreams = encodeInBatches(cases, &failures);
  size_t failed = 0;
  for (size_t index = 0; const auto& [recipe, picture, samples] : cases) {
    SCOPED_TRACE(testing::PrintToString(recipe));
    const Bytes& device = codestreams[index];
    if (const auto& failure = failures[index++]) {
      EXPECT_TRUE(unkeptLimitOf(recipe.limits, *failure)) << failure->what();
      EXPECT_THROW(encode(cpu_, recipe, samples), Failure);
      ++failed;
      continue;
    }
    EXPECT_NO_THROW(decode(device));
    EXPECT_NO_THROW(checkLimits(checkCodestream(device), recipe.limits, recipe.tileParts));
    EXPECT_TRUE(!recipe.limits.empty() || device == encode(cpu_, recipe, samples));
  }
  EXPECT_GT(failed, 0u);
}

TEST_F(DeviceRateControl, LeavesToTheHostWhatItCannotSeeWhole) {
  const Layout wide = Layout::planar(600, 40, 1, 8);
  const RandomCase cases[] = {
      // In several batches, in passes, and with 19 code-blocks across a precinct.
      caseOf({.layout = colour_, .tile = {100, 100}, .limits = {{20'000}}}),
      caseOf({.layout = Layout::planar(60, 4000, 1, 8), .limits = {{20'000}}}),
      caseOf({.layout = wide,
              .resolutions = 2,
              .precinct = {1024, 1024},
              .codeblock = {16, 16},
              .limits = {{3000}}}),
  };
  expectCpuBytesInBatches(createDeviceContext({.memoryLimit = 3'000'000}), cases);
}

TEST_F(DeviceRateControl, TinyImages) {
  Recipe recipe{.layout = Layout::planar(20, 12, 1, 6),
                .resolutions = 1,
                .codeblock = {16, 16},
                .limits = layerLimits({170, 220})};
  const Recipe oneLayer{.layout = Layout::planar(20, 18, 1, 4),
                        .resolutions = 1,
                        .codeblock = {16, 16},
                        .limits = {{220}}};
  const RandomCase cases[] = {caseOf(recipe, Content::Noise), caseOf(oneLayer, Content::Noise)};
  for (const Bytes& codestream : encodeInBatches(cases)) {
    EXPECT_THAT(codestream.size(), testing::AllOf(testing::Gt(140), testing::Le(220)));
    EXPECT_NO_THROW(decode(codestream));
  }
}

}  // namespace
}  // namespace velzo::test
