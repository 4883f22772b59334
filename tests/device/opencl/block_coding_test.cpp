/*
 * Runs the OpenCL block coding stages on generated code-blocks and expects the results that the
 * CPU gives. The fixture builds the five stages once per test from the factory of its base class
 * and hands them together to the shared comparison, so a test only chooses the nominal size and
 * the blocks.
 */
#include "device/opencl/block_coding.h"

#include "tests/device/block_coding_check.h"
#include "tests/device/opencl/backend_test.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

class BlockCoding : public BackendTest {
 protected:
  void check(Size nominal, const std::vector<TestBlock>& blocks) {
    expectSameAsCpu({objects_, distortion_, modeler_, coder_, removal_, compactor_}, nominal,
                    blocks);
  }

  OpenCLEncoderDistortionEstimation distortion_{objects_};
  OpenCLEncoderContextModeler modeler_{objects_};
  OpenCLEncoderMQCoder coder_{objects_};
  OpenCLEncoderNonConvexTruncationPointsRemoval removal_{objects_};
  OpenCLEncoderCompactor compactor_{objects_};
};

TEST_F(BlockCoding, EqualsTheCpuForEverySize) {
  uint32_t seed = 0;
  for (uint32_t height = 4; height <= 1024; height *= 2) {
    // Sides are powers of two from 4 to 1024 with at most 4096 samples, the code-block limits of
    // JPEG 2000: height 64 stops at width 64, height 1024 at width 4.
    for (uint32_t width = 4; width <= 1024 && width * height <= 4096; width *= 2) {
      check({width, height}, randomBlocks({width, height}, 21, 18, ++seed));
    }
  }
  // Several work-groups of every kernel, and the deepest magnitudes.
  check({8, 16}, randomBlocks({8, 16}, 700, 32, ++seed));
}

// The cramped block has others before and after it, whose results must not suffer from its
// omission.
TEST_F(BlockCoding, LeavesOutBlocksThatOutgrowTheirRoom) {
  check({8, 8}, {{{8, 8}, Texture::Noise, 12, 3},
                 {{7, 5}, Texture::Peaked, 10, 10},
                 {{8, 8}, Texture::Saturated, 1, 0},
                 {{8, 8}, Texture::SpacedColumns, 2, 2},
                 {{4, 4}, Texture::Zero, 1, 0},
                 {.size = {8, 8}, .bitPlanes = 20, .magnitudeBitPlanes = 20, .cramped = true},
                 {{8, 8}, Texture::Saturated, 32, 31}});
}

TEST_F(BlockCoding, SharesABlockAmongAGroup) {
  check({64, 32}, {{{64, 22}, Texture::Peaked, 4, 4}, {{9, 9}, Texture::Fuse, 2, 2}});
}

}  // namespace
}  // namespace velzo::j2k::enc::device::OpenCL
