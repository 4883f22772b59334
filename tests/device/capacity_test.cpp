// A device asks for as many waiting images as one of its batches has room for.
#include <gmock/gmock.h>

#include "tests/device/device_fixture.h"

namespace velzo::test {
namespace {

class Capacity : public DeviceTest {
 protected:
  // The number of waiting images that saturates a device that has seen a single one.
  size_t measure(const DeviceOptions& options) {
    const RandomCase test = caseOf({.layout = Layout::planar(30, 30, 1, 8), .resolutions = 2});
    const ContextHandle context = createDeviceContext(options);
    encode(context, test.recipe, test.samples);

    std::vector<ImageHandle> images;
    Gate gate(context);
    gate.awaitEncoder();
    for (int saturated = 0; !saturated && images.size() < kHopeless;) {
      images.push_back(submitCase(context, test));
      check(velzo_j2k_enc_ctx_is_saturated(context, VELZO_J2K_ENC_SATURATION_LOOSE, &saturated));
    }
    return images.size();
  }

  static constexpr size_t kHopeless = 200;
};

TEST_F(Capacity, FollowsTheMemoryUpToTheTileLimit) {
  constexpr uint64_t kMemory = 256'000;
  const size_t capacity = measure({kMemory});
  EXPECT_GT(capacity, 6);
  EXPECT_THAT(measure({2 * kMemory}), testing::AnyOf(2 * capacity, 2 * capacity + 1));
  EXPECT_EQ(measure({.memoryLimit = kMemory, .tileLimit = 6}), 6);
}

}  // namespace
}  // namespace velzo::test
