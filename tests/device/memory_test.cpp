/*
 * Checks how device memory is allocated and how successive batches share it. The allocation tests
 * run against a fake device that records each size before refusing it, so the recorded list shows
 * the whole course of attempts. The layout test needs no device, since it only computes offsets
 * and compares two phases.
 */
#include <gmock/gmock.h>

#include "device/device_fault.h"
#include "device/device_resources.h"
#include "device/memory_layout.h"
#include "tests/device/plain_buffer.h"
#include "tests/support/errors.h"

namespace velzo::j2k::enc::device {
namespace {

// A device that has so much memory, and notes what it is asked for.
struct SmallDevice final : DeviceObjectFactory {
  explicit SmallDevice(uint64_t bytes) : DeviceObjectFactory({}), memory(bytes) {}

  Owned<DeviceTaskQueue> createTaskQueue() override { return {}; }
  Owned<HostBuffer> createHostPinnedBuffer() override { return {}; }
  Owned<DeviceBuffer> createDeviceBuffer(uint64_t bytes) override {
    return makeOwned<PlainBuffer>({}, bytes);
  }
  DoubleBuffer createDoubleBuffer(uint64_t bytes) override {
    asked.push_back(bytes);
    // A lost device is reported before the size is looked at, so it fails even requests that would
    // fit.
    if (lost) throw DeviceFault(ErrorCode::Cuda, "Lost.");
    if (bytes > memory) fail(ErrorCode::OutOfMemory, "Too much.");
    return DeviceObjectFactory::createDoubleBuffer(bytes);
  }

  uint64_t memory;
  bool lost = false;
  std::vector<uint64_t> asked;
};

TEST(DeviceMemory, BacksOffUntilTheDeviceAgrees) {
  SmallDevice device(750'000);
  // The limit is read and written. 1,000,063 first goes down to a multiple of 64, then each
  // refusal takes off about a tenth, again to a multiple of 64, until 729,088 fits into 750,000.
  // The caller gets that value back, and each buffer is half of it.
  uint64_t limit = 1'000'063;
  const DoubleBuffer buffers = allocateDeviceBuffers(device, GlobalLogger(), limit);
  EXPECT_THAT(device.asked, testing::ElementsAre(1'000'000, 900'032, 810'048, 729'088));
  EXPECT_EQ(limit, 729'088);
  EXPECT_EQ(buffers[1]->size(), limit / 2);
}

TEST(DeviceMemory, GivesUpBelowTheLeastLimit) {
  for (uint64_t limit : {2111, 1'000'000}) {
    SmallDevice device(0);
    EXPECT_THAT([&] { allocateDeviceBuffers(device, GlobalLogger(), limit); },
                test::failsWith(ErrorCode::OutOfMemory, "Unable to allocate device buffers."));
    // 2111 is too little to be worth a request, so the device is never asked; a million is tried
    // and reduced until the same error results.
    EXPECT_EQ(device.asked.empty(), limit == 2111);
  }
}

// A smaller size would not bring a lost device back.
TEST(DeviceMemory, GivesUpAtOnceOnALostDevice) {
  SmallDevice device(1'000'000);
  device.lost = true;
  uint64_t limit = 1'000'000;
  EXPECT_THAT([&] { allocateDeviceBuffers(device, GlobalLogger(), limit); },
              test::failsWith(ErrorCode::Cuda, "Lost."));
  EXPECT_EQ(device.asked.size(), 1);
}

// Whether overlapping areas do harm depends on the device's timing, so no encoding would show this.
TEST(DeviceMemory, KeepsABatchClearOfTheOneBefore) {
  constexpr uint64_t kBufferBytes = 10'000;
  auto layout = [](uint64_t input, uint64_t wavelet, uint64_t mq) {
    const BatchSizes sizes{.coding = {.mqBytes = mq}, .inputBytes = input, .waveletBytes = wavelet};
    return layoutPhase(sizes, 0, kBufferBytes).value();
  };
  const PhaseLayout previous = layout(0, 3000, 4000);
  // Taking the bound from the layout itself keeps the cases below right if the offsets change.
  const uint64_t room = previous.compactedOutput.offset;

  // Each refusal below changes one size only, so it can have no other cause. Input of 5000 bytes
  // still passes here, while 6000 reaches the previous codewords.
  EXPECT_TRUE(canFollow(layout(5000, room - 32, room - 32), previous));
  EXPECT_FALSE(canFollow(layout(0, room + 1, 0), previous)) << "coefficients over its output";
  EXPECT_FALSE(canFollow(layout(0, 0, room), previous)) << "codewords over its output";
  EXPECT_FALSE(canFollow(layout(6000, 0, 0), previous)) << "input over its codewords";
}

}  // namespace
}  // namespace velzo::j2k::enc::device
