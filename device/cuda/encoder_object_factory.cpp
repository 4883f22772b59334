/*
 * Builds the stages of an encoder for one CUDA device and connects the application's preprocessor
 * callbacks to them. Queues and buffers come from the inner object factory, while the stages are
 * made here with the factory's allocator. The device has to be current before objects are made,
 * since the rate controller, for one, uploads a table to whichever device is current. What the
 * preprocessor's init returns is kept in a user context of the factory, and the preprocessor stage
 * reads it at each image.
 */
#include "device/cuda/encoder_object_factory.h"

#include "device/cuda/block_coding.h"
#include "device/cuda/buffer.h"
#include "device/cuda/device_scope.h"
#include "device/cuda/dwt.h"
#include "device/cuda/formatter.h"
#include "device/cuda/rate_controller.h"

namespace velzo::j2k::enc::device::CUDA {
namespace {

constexpr DeviceEncoderObjectFactory::Traits kTraits = {
    .name = "CUDA encoder", .memoryKind = MemoryKind::CudaPinned, .rateControlCores = 2200};

// Passes each image to the application's run callback. It holds the user context by reference, so
// it can be made before the init has run, but must not outlive the factory.
class CUDAEncoderPreprocessor final : public DeviceEncoderPreprocessor {
 public:
  CUDAEncoderPreprocessor(const HostAllocatorCallbacks& allocator,
                          velzo_j2k_enc_preprocessor_run_cuda_callback run,
                          const PreprocessorUserContext& userContext)
      : DeviceEncoderPreprocessor(allocator), run_(run), userContext_(userContext) {}

 private:
  void invoke(const Call& call, DeviceTaskQueue& queue) override {
    // Arguments are evaluated before the call, so prepareLaunch() has made the queue's device
    // current by the time the callback runs. The source and target addresses already include their
    // offsets.
    run_(userContext_.get(), call.customData.data, call.customData.size, call.imageSize.width,
         call.imageSize.height, call.components.data(),
         static_cast<uint32_t>(call.components.size()),
         getDevicePointer(call.source.buffer) + call.source.offset, call.source.bytes,
         getDevicePointer(call.target.buffer) + call.target.offset, call.target.bytes,
         cudaQueue(queue).prepareLaunch());
  }

  velzo_j2k_enc_preprocessor_run_cuda_callback run_;
  const PreprocessorUserContext& userContext_;  // Set by the time the first image comes.
};

}  // namespace

CUDAEncoderObjectFactory::CUDAEncoderObjectFactory(const HostAllocatorCallbacks& allocator,
                                                   const CudaEncoderOptions& options)
    : DeviceEncoderObjectFactory(allocator, kTraits),
      objects_(allocator, options.device),
      customData_(options.customData),
      preprocessor_(options.preprocessor),
      userContext_(options.preprocessor) {}

void CUDAEncoderObjectFactory::selectDevice() { makeCurrent(objects_.getDeviceIndex()); }

void CUDAEncoderObjectFactory::initializePreprocessor() {
  // The early return also means that customData_ is dereferenced only when a context is still to
  // be made.
  if (!userContext_.pending()) return;
  const CustomData::View customData = customData_->view();
  userContext_.set(preprocessor_.init(customData.data, customData.size));
  // Launches and copies go to the current device, which the callback may have changed.
  selectDevice();
}

Owned<DeviceEncoderPreprocessor> CUDAEncoderObjectFactory::createPreprocessor() {
  if (!preprocessor_.run) return nullptr;
  // The first allocator is for placing the object, the second is the one its constructor takes.
  return makeOwned<CUDAEncoderPreprocessor>(allocator(), allocator(), preprocessor_.run,
                                            userContext_);
}

Owned<DeviceEncoderFormatter> CUDAEncoderObjectFactory::createFormatter() {
  return makeOwned<CUDAEncoderFormatter>(allocator());
}

Owned<DeviceEncoderDWT> CUDAEncoderObjectFactory::createDwt() {
  return makeOwned<CUDAEncoderDWT>(allocator());
}

Owned<DeviceEncoderDistortionEstimation> CUDAEncoderObjectFactory::createDistortionEstimation() {
  return makeOwned<CUDAEncoderDistortionEstimation>(allocator());
}

Owned<DeviceEncoderContextModeler> CUDAEncoderObjectFactory::createContextModeler() {
  return makeOwned<CUDAEncoderContextModeler>(allocator());
}

Owned<DeviceEncoderMQCoder> CUDAEncoderObjectFactory::createMqCoder() {
  return makeOwned<CUDAEncoderMQCoder>(allocator(), objects_.getDeviceIndex());
}

Owned<DeviceEncoderNonConvexTruncationPointsRemoval>
CUDAEncoderObjectFactory::createNonConvexTruncationPointsRemoval() {
  return makeOwned<CUDAEncoderNonConvexTruncationPointsRemoval>(allocator());
}

Owned<DeviceEncoderRateController> CUDAEncoderObjectFactory::createRateController() {
  return makeOwned<CUDAEncoderRateController>(allocator());
}

Owned<DeviceEncoderCompactor> CUDAEncoderObjectFactory::createCompactor() {
  return makeOwned<CUDAEncoderCompactor>(allocator(), objects_.getDeviceIndex());
}

Owned<DeviceBuffer> CUDAEncoderObjectFactory::createUserSamplesBuffer(Image& image) {
  // The samples are const where they come from, and the cast is there only to fit the
  // constructor's pointer type. Treat this buffer as read-only input.
  const InputSamples samples = image.acquireInputSamples();
  return makeOwned<CUDABuffer>(allocator(), const_cast<uint8_t*>(samples.data), samples.size);
}

void CUDAEncoderObjectFactory::checkCodeblockSize(Size size) const {
  // The kernel that is found is dropped: the lookup is made for its failure on a size that has no
  // kernel.
  CUDAEncoderContextModeler::kernelFor(size);
}

}  // namespace velzo::j2k::enc::device::CUDA
