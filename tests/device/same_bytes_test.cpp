// However an image gets through a device, its codestream is the CPU's.
#include <cstring>

#include "tests/device/device_fixture.h"

namespace velzo::test {
namespace {

using SameBytes = DeviceTest;

TEST_F(SameBytes, OneImageAtATime) {
  const ContextHandle context = createDeviceContext();
  for (const RandomCase& test : drawCases(1, 60, 150)) {
    EXPECT_TRUE(hasCpuBytes(submitCase(context, test), test));
  }
}

TEST_F(SameBytes, UnlikeImagesInOneBatch) {
  expectCpuBytesInBatches(createDeviceContext(), drawCases(100, 40, 80));
}

TEST_F(SameBytes, ThreeBatchesInFlight) {
  expectCpuBytesInBatches(createDeviceContext({.tileLimit = 2}), drawCases(200, 30, 80));
}

// Tasks are given back, images are split between batches, and some tasks go in passes.
TEST_F(SameBytes, ScarceMemory) {
  constexpr Extent kSmallBlocks[] = {{16, 16}, {32, 16}};
  std::vector<RandomCase> cases;
  for (uint32_t seed = 300; cases.size() < 50; ++seed) {
    RandomCase test = drawCase(seed, {160, kSmallBlocks});
    if (test.recipe.layout.type != VELZO_J2K_ENC_422_U10_V210) cases.push_back(std::move(test));
  }
  expectCpuBytesInBatches(createDeviceContext({.memoryLimit = 1'100'000}), cases);
}

// Each of these has a task that needs several times the memory.
TEST_F(SameBytes, LargeImageMode) {
  constexpr uint64_t kMemoryLimit = 600'000;
  Layout transposed = Layout::planar(45, 2301, 1, 16);
  transposed.formats[0].stride_x = transposed.height;
  transposed.formats[0].stride_y = 1;
  const Layout colour = Layout::predefined(VELZO_J2K_ENC_444_U8_P012, 41, 1403);
  const Layout grey = Layout::planar(23, 4999, 1, 12);
  constexpr Extent kBlock{16, 16};

  const RandomCase cases[] = {
      caseOf({.layout = colour, .lossless = true, .mct = true, .codeblock = kBlock}),
      caseOf({.layout = colour, .mct = true, .codeblock = kBlock, .limits = {{9000}}}),
      caseOf({.layout = transposed, .lossless = true, .resolutions = 1, .codeblock = kBlock}),
      // The second tile starts on an odd row, and its last passes complete no code-block.
      caseOf({.layout = grey, .resolutions = 8, .tile = {23, 2501}, .codeblock = kBlock}),
      caseOf({.layout = grey, .resolutions = 3, .precinct = {32, 2}, .codeblock = kBlock}),
  };
  expectCpuBytesInBatches(createDeviceContext({.memoryLimit = kMemoryLimit}), cases);
}

TEST_F(SameBytes, ImagesSharedBetweenTheCpuAndTwoDevices) {
  const ContextConfigHandle contextConfig = createContextConfig();
  check(velzo_j2k_enc_ctx_cfg_add_cpu(contextConfig, 1, 0, 1));
  // With little memory neither device takes all tiles of an image for itself.
  for (int device = 0; device < 2; ++device) backend_->addDevice(contextConfig, {1'000'000});
  const ContextHandle context = createContext(contextConfig);

  Recipe recipe{.layout = Layout::planar(330, 250, 3, 10), .tile = {70, 50}};
  std::vector<RandomCase> cases;
  for (uint32_t seed = 0; seed < 12; ++seed) {
    recipe.lossless = seed % 2;
    recipe.mct = seed % 4 < 2;
    recipe.limits.assign(seed % 3 != 0, {30'000});
    cases.push_back(caseOf(recipe, Content::Natural, seed));
  }
  std::vector<ImageHandle> images;
  for (const RandomCase& test : cases) images.push_back(submitCase(context, test));
  for (size_t index = 0; index < cases.size(); ++index) {
    EXPECT_TRUE(hasCpuBytes(images[index], cases[index]));
  }
}

TEST_F(SameBytes, PageLockedInput) {
  const ContextHandle context = createDeviceContext();
  for (const RandomCase& test : drawCases(400, 30, 60)) {
    const ImageHandle image = createImage(context);
    void* buffer = nullptr;
    check(velzo_j2k_enc_img_get_samples_buffer(image, test.samples.size(), &buffer));
    memcpy(buffer, test.samples.data(), test.samples.size());
    check(velzo_j2k_enc_img_encode(image, createConfig(context, test.recipe)));
    EXPECT_TRUE(hasCpuBytes(image, test));
  }
}

// Few and small enough for a simulated device: every stage, in batches and in passes.
TEST_F(SameBytes, TinyImages) {
  constexpr Extent kBlock{16, 16};
  const RandomCase cases[] = {
      caseOf({.layout = Layout::planar(5, 3, 3, 2),
              .mct = true,
              .resolutions = 1,
              .codeblock = kBlock,
              .limits = {{110}}}),
      caseOf({.layout = Layout::planar(3, 3, 1, 3),
              .lossless = true,
              .resolutions = 2,
              .codeblock = kBlock}),
      caseOf({.layout = Layout::planar(3, 200, 1, 1), .resolutions = 2, .codeblock = kBlock},
             Content::Flat),
  };
  expectCpuBytesInBatches(createDeviceContext({.memoryLimit = 12'000, .tileLimit = 1}), cases);
}

}  // namespace
}  // namespace velzo::test
