// The launches of the stages, and what the block-coding ones compute.
#include <gmock/gmock.h>

#include <sstream>

#include "device/cuda/block_coding.h"
#include "device/cuda/dwt.h"
#include "device/cuda/formatter.h"
#include "device/cuda/launch.h"
#include "device/cuda/object_factory.h"
#include "device/cuda/rate_controller.h"
#include "tests/device/block_coding_check.h"
#include "tests/device/cuda/stand_in_guard.h"

namespace velzo::j2k::enc::device::CUDA {
namespace {

using test::cuda_stand_in::captureLaunches;
using testing::ElementsAre;

// Each as "grid of block + dynamic shared memory".
std::vector<std::string> shapesOf(const std::function<void()>& action) {
  std::vector<std::string> shapes;
  for (const auto& launch : captureLaunches(action)) {
    std::ostringstream shape;
    shape << launch.grid.x << "x" << launch.grid.y << " of " << launch.block.x << "x"
          << launch.block.y;
    // A launch without dynamic shared memory leaves the sum out, so "9x1 of 16x4" also says that
    // it asked for none.
    if (launch.dynamicSharedBytes != 0) shape << " + " << launch.dynamicSharedBytes;
    shapes.push_back(shape.str());
  }
  return shapes;
}

class Stages : public testing::Test {
 protected:
  void check(Size nominal, const std::vector<TestBlock>& blocks) {
    expectSameAsCpu({objects_, distortion_, modeler_, coder_, removal_, compactor_}, nominal,
                    blocks);
  }

  // Declared first, so it counts the live objects before objects_ and buffer_ take theirs, and
  // again once they are destroyed. Further down it would miss whatever they fail to give back.
  test::StandInGuard guard_;
  CUDAObjectFactory objects_{{}, 0};
  CUDATaskQueue& queue_ = objects_.queue();
  CUDABuffer buffer_{1};
  const BufferTable table_ = {&buffer_};

  CUDAEncoderDistortionEstimation distortion_;
  CUDAEncoderContextModeler modeler_;
  CUDAEncoderMQCoder coder_{0};
  CUDAEncoderNonConvexTruncationPointsRemoval removal_;
  CUDAEncoderCompactor compactor_{0};
};

TEST_F(Stages, CodeBlocksAsTheCpuDoesInEverySize) {
  uint32_t seed = 0;
  for (const SizedContextModeler& modeler : kContextModelers) {
    const Size size = {modeler.width, modeler.height};
    check(size, randomBlocks(size, 14, 14, ++seed));
  }
  // Several blocks of threads in every kernel, and the deepest magnitudes.
  check({16, 16}, randomBlocks({16, 16}, 140, 32, ++seed));
}

// A few 4K frames in one batch have this many. The count is odd, so the grid has a surplus.
TEST_F(Stages, CodeMoreBlocksThanAGridIsWide) {
  std::vector<TestBlock> blocks(kMaxGridSide + 2, {{1, 1}, Texture::Zero, 0, 1});
  // Each 512th block, from index 0 on, becomes one of 3x5 with the default settings. The rest stay
  // 1x1 and zero, which keeps so long a list cheap to code on the CPU too.
  for (size_t index = 0; index < blocks.size(); index += 512) blocks[index] = {{3, 5}};
  check({16, 16}, blocks);
}

TEST_F(Stages, LaunchForCodeblocks) {
  const auto launchAll = [&](uint32_t count, Size size) {
    return shapesOf([&] {
      const CodeblockRange blocks = {.count = count};
      distortion_.run({blocks}, table_, queue_);
      modeler_.run({.blocks = blocks, .codeblockSize = size}, table_, queue_);
      coder_.run({blocks}, table_, queue_);
      removal_.run(blocks, table_, queue_);
      compactor_.run({blocks}, table_, queue_);
    });
  };
  // The first shape takes eight codeblocks to a block of threads: 9 round up to 2, and the 70'000
  // below give 8750. The second has one block of threads for each codeblock.
  EXPECT_THAT(launchAll(9, {16, 16}),
              ElementsAre("2x1 of 32x8 + 5120", "9x1 of 16x4", "1x1 of 128x1", "1x1 of 64x1",
                          "1x1 of 1x1", "16x1 of 32x8 + 64"));
  // One row holds at most 65535 blocks of threads, so 70'000 are split into two rows of 35000. The
  // third and fourth shapes still fit in one: 70'000 / 128 rounds up to 547, and 70'000 / 64 to
  // 1094.
  EXPECT_THAT(launchAll(70'000, {64, 64}),
              ElementsAre("8750x1 of 32x8 + 5120", "35000x2 of 64x8", "547x1 of 128x1",
                          "1094x1 of 64x1", "1x1 of 1x1", "35000x2 of 32x8 + 64"));
  // At 128 codeblocks to a block of threads, this count fills a row of 65535 exactly. One
  // codeblock more needs 65536, which become two rows of 32768.
  EXPECT_EQ(launchAll(65535 * 128, {32, 128})[2], "65535x1 of 128x1");
  EXPECT_EQ(launchAll(65535 * 128 + 1, {128, 32})[2], "32768x2 of 128x1");
}

// However high an image is, its grids stay within the device's limit.
TEST_F(Stages, LaunchForSamples) {
  CUDAEncoderFormatter formatter;
  CUDAEncoderDWT dwt;
  const auto launchAll = [&](Size size) {
    return shapesOf([&] {
      formatter.format({.size = size}, table_, queue_);
      formatter.formatMct({.size = size}, table_, queue_);
      formatter.formatV210({.size = size}, table_, queue_);
      for (const bool reversible : {true, false}) {
        dwt.transform({{0, 0, size.width, size.height}, 0, size.height, reversible}, buffer_,
                      queue_);
      }
    });
  };
  // Blocks of 32x8 threads cover 252x104 samples in 252 / 32, rounded up to 8, by 104 / 8 = 13.
  EXPECT_THAT(launchAll({252, 104}), ElementsAre("8x13 of 32x8", "8x13 of 32x8", "11x4 of 4x32",
                                                 "1x52 of 128x1", "2x26 of 128x1"));
  // Index 3 is the reversible transform, after the three formatters. A width of 252 fitted in one
  // block of threads, and one column more takes a second.
  EXPECT_EQ(launchAll({253, 5208})[3], "2x101 of 128x1");
  // In eights, as above, these rows would need a grid 12'500'000 high, far more than CUDA takes.
  // Only the number of launches is compared: three formats and two transforms.
  EXPECT_THAT(launchAll({1, 100'000'000}), testing::SizeIs(5));
  // CUDA refuses a grid with a side of zero, so an image without columns has to launch nothing at
  // all.
  EXPECT_THAT(launchAll({0, 1}), testing::IsEmpty());
}

TEST_F(Stages, LaunchForRateControl) {
  const RateControlState volumes[] = {{.level = 0}, {.level = 0}, {.layer = 1, .level = 2}};
  CUDAEncoderRateController controller;
  const std::vector<std::string> shapes = shapesOf([&] {
    controller.run(
        {.blocks = {.count = 600}, .precinctCount = 300, .hostStates = volumes, .rateBinsCount = 9},
        table_, queue_);
  });
  // This has to end the test when it fails, because the range below reaches 17 shapes in and would
  // run past the end of a shorter list.
  ASSERT_EQ(shapes.size(), 4u + 12 + 13);
  EXPECT_THAT(
      std::vector(shapes.begin(), shapes.begin() + 17),
      ElementsAre("3x1 of 256x1", "3x1 of 256x1", "8x1 of 512x1", "8x1 of 512x1", "2x1 of 256x1",
                  "32x1 of 256x1", "32x1 of 256x1", "3x1 of 256x1", "300x1 of 64x1",
                  "2x1 of 1024x1", "8x2 of 512x1", "2x1 of 512x1", "2x1 of 512x1", "3x1 of 256x1",
                  "300x1 of 64x1", "1x1 of 256x1", "1x1 of 256x1"));
}

}  // namespace
}  // namespace velzo::j2k::enc::device::CUDA
