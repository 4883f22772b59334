// Everything that a DeviceEncoder needs from one CUDA device.
#pragma once

#include "device/cuda/cuda_backend.h"
#include "device/cuda/object_factory.h"
#include "device/preprocessor.h"

namespace velzo::j2k::enc::device::CUDA {

// Joins the queues and buffers of a CUDAObjectFactory with the CUDA stages and the state of the
// preprocessor. On the thread that makes the objects, selectDevice() comes before the create
// methods, and initializePreprocessor() comes before the first image.
class CUDAEncoderObjectFactory final : public DeviceEncoderObjectFactory {
 public:
  CUDAEncoderObjectFactory(const HostAllocatorCallbacks& allocator,
                           const CudaEncoderOptions& options);

  Owned<DeviceTaskQueue> createTaskQueue() override { return objects_.createTaskQueue(); }
  Owned<DeviceBuffer> createDeviceBuffer(uint64_t bytes) override {
    return objects_.createDeviceBuffer(bytes);
  }
  Owned<HostBuffer> createHostPinnedBuffer() override { return objects_.createHostPinnedBuffer(); }

  void selectDevice() override;
  // The init finds the device current.
  void initializePreprocessor() override;

  // Null when the application gave no run callback.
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

  Owned<DeviceBuffer> createUserSamplesBuffer(Image& image) override;
  void checkCodeblockSize(Size size) const override;

  const cudaDeviceProp& getDeviceProperties() const { return objects_.getDeviceProperties(); }

 private:
  CUDAObjectFactory objects_;
  // Not owned: it has to stay valid until initializePreprocessor() has read it.
  const CustomData* customData_;
  CudaPreprocessorCallbacks preprocessor_;
  // Preprocessors refer to this member, so the factory must stay in place for as long as they
  // live. Being declared after objects_, it is destroyed before the queue in there.
  PreprocessorUserContext userContext_;
};

}  // namespace velzo::j2k::enc::device::CUDA
