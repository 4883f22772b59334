// What a backend supplies to a DeviceEncoder: its device objects and its pipeline stages. After
// construction only the encoder's handler thread calls it, and whatever it made is destroyed first.
#pragma once

#include "common/memory/host_buffer.h"
#include "common/memory/shared_bytes.h"
#include "device/stages.h"

namespace velzo::j2k::enc::common {
class Image;
}

namespace velzo::j2k::enc::device {

class DeviceEncoderPreprocessor;

// Stands in for a device's core count when device rate control is forced.
inline constexpr uint32_t kForcedCoreCount = UINT32_MAX;

using DoubleBuffer = std::array<Owned<DeviceBuffer>, 2>;

class DeviceObjectFactory {
 public:
  DeviceObjectFactory(const DeviceObjectFactory&) = delete;
  DeviceObjectFactory& operator=(const DeviceObjectFactory&) = delete;
  virtual ~DeviceObjectFactory() = default;

  virtual Owned<DeviceTaskQueue> createTaskQueue() = 0;
  virtual Owned<DeviceBuffer> createDeviceBuffer(uint64_t bytes) = 0;
  virtual Owned<HostBuffer> createHostPinnedBuffer() = 0;

  // Fails unless the device can really hold both halves.
  virtual DoubleBuffer createDoubleBuffer(uint64_t totalBytes) {
    DoubleBuffer buffers;
    for (auto& buffer : buffers) buffer = createDeviceBuffer(totalBytes / 2);
    return buffers;
  }

  const HostAllocatorCallbacks& allocator() const { return allocator_; }

 protected:
  explicit DeviceObjectFactory(const HostAllocatorCallbacks& allocator) : allocator_(allocator) {}

 private:
  HostAllocatorCallbacks allocator_;
};

class DeviceEncoderObjectFactory : public DeviceObjectFactory {
 public:
  struct Traits {
    const char* name;           // For log lines.
    MemoryKind memoryKind;      // The host memory that the device reads directly.
    uint32_t rateControlCores;  // The fewest with which device rate control pays.
  };

  // The first call on the handler thread.
  virtual void selectDevice() = 0;
  // Calls the application's preprocessor init unless it has returned already. The encoder asks
  // once it holds its first task, so that the init finds the context's custom data as the
  // application had it when it queued that image.
  virtual void initializePreprocessor() {}

  // Null unless the application has set a preprocessor.
  virtual Owned<DeviceEncoderPreprocessor> createPreprocessor() = 0;
  virtual Owned<DeviceEncoderFormatter> createFormatter() = 0;
  virtual Owned<DeviceEncoderDWT> createDwt() = 0;
  virtual Owned<DeviceEncoderDistortionEstimation> createDistortionEstimation() = 0;
  virtual Owned<DeviceEncoderContextModeler> createContextModeler() = 0;
  virtual Owned<DeviceEncoderMQCoder> createMqCoder() = 0;
  virtual Owned<DeviceEncoderNonConvexTruncationPointsRemoval>
  createNonConvexTruncationPointsRemoval() = 0;
  virtual Owned<DeviceEncoderRateController> createRateController() = 0;
  virtual Owned<DeviceEncoderCompactor> createCompactor() = 0;

  // A view of acquired input samples that are in device memory. It leaves the memory alone.
  virtual Owned<DeviceBuffer> createUserSamplesBuffer(Image& image) = 0;

  // Fails for a size that the context modeler refuses. Asked of each image before it joins a batch,
  // which would otherwise fail as a whole.
  virtual void checkCodeblockSize(Size) const {}

  const char* getName() const { return traits_.name; }
  MemoryKind getMemoryKind() const { return traits_.memoryKind; }
  Pool<PooledByteBuffer>& getCodestreamBufferPool() { return codestreamBuffers_; }

  bool hasEnoughCores(uint32_t coreCount) const { return coreCount >= traits_.rateControlCores; }
  static bool useGpuRateControl(uint32_t coreCount, uint64_t imageArea) {
    constexpr uint64_t kSmallestArea = 9'000'000;
    return coreCount == kForcedCoreCount || imageArea >= kSmallestArea;
  }

 protected:
  DeviceEncoderObjectFactory(const HostAllocatorCallbacks& allocator, const Traits& traits)
      : DeviceObjectFactory(allocator),
        traits_(traits),
        codestreamBuffers_("codestream buffer", allocator) {}

 private:
  Traits traits_;
  Pool<PooledByteBuffer> codestreamBuffers_;
};

}  // namespace velzo::j2k::enc::device
