// A downloaded batch handed to tier 2 without a device: its records are written by hand.
#include "device/hand_off.h"

#include <gmock/gmock.h>

#include "tests/support/engine_doubles.h"
#include "tests/support/settings.h"

namespace velzo::j2k::enc::device {
namespace {

using test::makeSettings;
using test::prepare;
using test::TestEncoder;
using test::TestImage;

struct HostMemory final : DeviceObjectFactory {
  HostMemory() : DeviceObjectFactory({}) {}

  Owned<DeviceTaskQueue> createTaskQueue() override { return {}; }
  Owned<DeviceBuffer> createDeviceBuffer(uint64_t) override { return {}; }
  Owned<HostBuffer> createHostPinnedBuffer() override {
    return makeOwned<HostNonPinnedBuffer>(allocator());
  }
};

// A kernel cannot fail, so it marks a codeword that outgrew its room and leaves it out. Tier 2
// must then fail the image, not encode it without the code-block.
TEST(HandOff, CodewordThatOutgrewItsRoomFailsItsImage) {
  for (const bool overflowed : {false, true}) {
    SCOPED_TRACE(overflowed);
    // A single code-block, so that the image is complete once the batch is handed off.
    Ref<EncoderSettings> settings = makeSettings({8, 8});
    settings->setResolutions(1);
    ImagePools pools{{}};
    ImageQueue queue({});
    TestEncoder encoder{queue};
    TestImage image(pools);
    queue.add(image, prepare(settings));
    ImageTask& task = *encoder.takeTask(false);

    HostMemory memory;
    PhaseSlot slot(memory);
    slot.images.push_back({.image = &image});
    slot.tasks.push_back({.task = &task});
    const TileComponent& component = slot.components.emplace_back(
        TileComponent{.area = task.area,
                      .plan = WaveletPlan(image.settings(), 0, task.area, memory.allocator()),
                      .codeblockCount = 1});
    ASSERT_EQ(component.plan.codingSizes().codeblocks, 1);
    const HostBand& band = component.plan.bands()[0];
    slot.codeblocks.append({.x1 = 8,
                            .y1 = 8,
                            .truncationCount = 1,
                            .layerMode = kLayerModeUnlimited,
                            .magnitudeBitPlanes = band.quantization.magnitudeBitPlanes,
                            .overflowed = overflowed});
    finishPhase(slot, queue);

    if (overflowed) {
      EXPECT_EQ(image.state(), ImageState::Failed);
      EXPECT_THAT(image.error().message(),
                  testing::MatchesRegex("The codeword of a code-block exceeds the [0-9]+ bytes "
                                        "reserved for it."));
    } else {
      EXPECT_EQ(image.state(), ImageState::Done) << image.error().message();
    }
  }
}

}  // namespace
}  // namespace velzo::j2k::enc::device
