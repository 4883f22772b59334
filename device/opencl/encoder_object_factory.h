// Everything that a DeviceEncoder needs from one OpenCL device.
#pragma once

#include "device/opencl/object_factory.h"
#include "device/opencl/opencl_backend.h"
#include "device/preprocessor.h"

namespace velzo::j2k::enc::device::OpenCL {

// Gives a DeviceEncoder its queues, buffers and stages on one OpenCL device. Queue and buffer
// requests are forwarded to objects_, and createStage() builds the stages over that same member,
// so they depend on this factory and must not outlive it. The user context has to be set by
// initializePreprocessor() before the preprocessor handles its first image.
class OpenCLEncoderObjectFactory final : public DeviceEncoderObjectFactory {
 public:
  OpenCLEncoderObjectFactory(const HostAllocatorCallbacks& allocator,
                             const ClEncoderOptions& options);

  Owned<DeviceTaskQueue> createTaskQueue() override { return objects_.createTaskQueue(); }
  Owned<DeviceBuffer> createDeviceBuffer(uint64_t bytes) override {
    return objects_.createDeviceBuffer(bytes);
  }
  Owned<HostBuffer> createHostPinnedBuffer() override { return objects_.createHostPinnedBuffer(); }
  DoubleBuffer createDoubleBuffer(uint64_t totalBytes) override {
    return objects_.createDoubleBuffer(totalBytes);
  }

  // OpenCL has no current device.
  void selectDevice() override {}
  void initializePreprocessor() override;

  // Null if the application gave no run callback.
  Owned<DeviceEncoderPreprocessor> createPreprocessor() override;
  Owned<DeviceEncoderFormatter> createFormatter() override;
  Owned<DeviceEncoderDWT> createDwt() override;
  Owned<DeviceEncoderDistortionEstimation> createDistortionEstimation() override;
  Owned<DeviceEncoderContextModeler> createContextModeler() override;
  Owned<DeviceEncoderMQCoder> createMqCoder() override;
  Owned<DeviceEncoderNonConvexTruncationPointsRemoval> createNonConvexTruncationPointsRemoval()
      override;
  Owned<DeviceEncoderRateController> createRateController() override;
  Owned<DeviceEncoderCompactor> createCompactor() override;

  // Fails with WrongMemoryKind if the samples are not in OpenCL memory, and with InvalidArgument
  // if the buffer holds fewer bytes than will be read.
  Owned<DeviceBuffer> createUserSamplesBuffer(Image& image) override;

  std::string_view getDeviceName() const { return deviceInfo().text(CL_DEVICE_NAME); }
  // The device's compute units, multiplied by five if it has the AMD attributes.
  uint32_t coreCount() const;

 private:
  const DeviceInfo& deviceInfo() const { return objects_.deviceContext().deviceInfo(); }

  // Stage needs a constructor that accepts an OpenCLObjectFactory&.
  template <class Stage>
  Owned<Stage> createStage() {
    return makeOwned<Stage>(allocator(), objects_);
  }

  OpenCLObjectFactory objects_;
  // Not owned, and read only by initializePreprocessor().
  const CustomData* customData_;
  OpenClPreprocessorCallbacks preprocessor_;
  // Last, so that the application releases it while the OpenCL context is still retained.
  PreprocessorUserContext userContext_;
};

}  // namespace velzo::j2k::enc::device::OpenCL
