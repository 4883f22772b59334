/*
 * Supplies an encoder with stages, input buffers and a preprocessor on one OpenCL device. The
 * stages are built over the single OpenCLObjectFactory held here, so they share its context.
 * Preprocessing takes two steps: initializePreprocessor() stores what the application's init
 * callback returns in userContext_, and the stage from createPreprocessor() reads it through a
 * reference at each invocation. Samples that already lie in OpenCL memory are used through
 * createUserSamplesBuffer(), which checks their kind and size first.
 */
#include "device/opencl/encoder_object_factory.h"

#include "device/opencl/block_coding.h"
#include "device/opencl/buffer.h"
#include "device/opencl/dwt.h"
#include "device/opencl/formatter.h"
#include "device/opencl/rate_controller.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

constexpr DeviceEncoderObjectFactory::Traits kTraits = {
    .name = "OpenCL encoder", .memoryKind = MemoryKind::OpenClPinned, .rateControlCores = 100};

constexpr uint32_t kCoresPerAmdComputeUnit = 5;

// Passes each call on to the application's run callback, with raw OpenCL handles and the task
// queue, so that the application can enqueue commands of its own.
class OpenCLEncoderPreprocessor final : public DeviceEncoderPreprocessor {
 public:
  OpenCLEncoderPreprocessor(const OpenCLObjectFactory& objects,
                            velzo_j2k_enc_preprocessor_run_opencl_callback run,
                            const PreprocessorUserContext& userContext)
      : DeviceEncoderPreprocessor(objects.allocator()),
        deviceContext_(objects.deviceContext()),
        run_(run),
        userContext_(userContext) {}

 private:
  void invoke(const Call& call, DeviceTaskQueue& queue) override {
    // Source and target go as handle, offset and byte count, because a cl_mem cannot be advanced
    // like a pointer.
    run_(userContext_.get(), call.customData.data, call.customData.size, call.imageSize.width,
         call.imageSize.height, call.components.data(),
         static_cast<uint32_t>(call.components.size()), getMem(call.source.buffer),
         call.source.offset, call.source.bytes, getMem(call.target.buffer), call.target.offset,
         call.target.bytes, deviceContext_.context(), deviceContext_.device(), getQueue(queue));
  }

  // This reference and userContext_ point into the factory, which therefore has to outlive the
  // preprocessor.
  const ClDecoderObjectFactory& deviceContext_;
  velzo_j2k_enc_preprocessor_run_opencl_callback run_;
  const PreprocessorUserContext& userContext_;  // Set by the time the first image comes.
};

}  // namespace

// Only a pointer to the custom data is kept, so the object behind it must still exist when
// initializePreprocessor() reads it.
OpenCLEncoderObjectFactory::OpenCLEncoderObjectFactory(const HostAllocatorCallbacks& allocator,
                                                       const ClEncoderOptions& options)
    : DeviceEncoderObjectFactory(allocator, kTraits),
      objects_(allocator, options.context, options.device),
      customData_(options.customData),
      preprocessor_(options.preprocessor),
      userContext_(options.preprocessor) {}

void OpenCLEncoderObjectFactory::initializePreprocessor() {
  // Without a pending user context, init is not called and customData_ is not dereferenced.
  if (!userContext_.pending()) return;
  const CustomData::View customData = customData_->view();
  const ClDecoderObjectFactory& deviceContext = objects_.deviceContext();
  userContext_.set(preprocessor_.init(customData.data, customData.size, deviceContext.context(),
                                      deviceContext.device()));
}

Owned<DeviceEncoderPreprocessor> OpenCLEncoderObjectFactory::createPreprocessor() {
  // Null means that the application gave no run callback, so the caller has to expect it.
  if (!preprocessor_.run) return nullptr;
  return makeOwned<OpenCLEncoderPreprocessor>(allocator(), objects_, preprocessor_.run,
                                              userContext_);
}

Owned<DeviceEncoderFormatter> OpenCLEncoderObjectFactory::createFormatter() {
  return createStage<OpenCLEncoderFormatter>();
}

Owned<DeviceEncoderDWT> OpenCLEncoderObjectFactory::createDwt() {
  return createStage<OpenCLEncoderDWT>();
}

Owned<DeviceEncoderDistortionEstimation> OpenCLEncoderObjectFactory::createDistortionEstimation() {
  return createStage<OpenCLEncoderDistortionEstimation>();
}

Owned<DeviceEncoderContextModeler> OpenCLEncoderObjectFactory::createContextModeler() {
  return createStage<OpenCLEncoderContextModeler>();
}

Owned<DeviceEncoderMQCoder> OpenCLEncoderObjectFactory::createMqCoder() {
  return createStage<OpenCLEncoderMQCoder>();
}

Owned<DeviceEncoderNonConvexTruncationPointsRemoval>
OpenCLEncoderObjectFactory::createNonConvexTruncationPointsRemoval() {
  return createStage<OpenCLEncoderNonConvexTruncationPointsRemoval>();
}

Owned<DeviceEncoderRateController> OpenCLEncoderObjectFactory::createRateController() {
  return createStage<OpenCLEncoderRateController>();
}

Owned<DeviceEncoderCompactor> OpenCLEncoderObjectFactory::createCompactor() {
  return createStage<OpenCLEncoderCompactor>();
}

Owned<DeviceBuffer> OpenCLEncoderObjectFactory::createUserSamplesBuffer(Image& image) {
  const InputSamples samples = image.acquireInputSamples();
  // The kind has to be checked before the cast below, which would otherwise take a host address
  // for an OpenCL handle.
  if (!includes(samples.kind, MemoryKind::OpenClDevice)) {
    fail(ErrorCode::WrongMemoryKind, "Input samples aren't in OpenCL buffer.");
  }
  // For OpenCL samples the data field carries the cl_mem handle itself, not an address to read
  // from.
  const auto memory = reinterpret_cast<cl_mem>(const_cast<uint8_t*>(samples.data));
  auto buffer = makeOwned<OpenCLBuffer>(allocator(), objects_, memory, UserBufferUse::InputSamples);

  // So far the formats have been checked only against the size that the application claims.
  const uint64_t bytesRead = std::min(samples.size, requiredInputSize(image.settings()));
  // If the application claims 1000 bytes and the image needs 800, bytesRead is 800, and a buffer
  // whose size() is 600 is refused. A buffer larger than bytesRead is accepted.
  if (buffer->size() < bytesRead) {
    fail(ErrorCode::InvalidArgument, "OpenCL buffer with input samples has ", buffer->size(),
         " bytes but ", bytesRead, " bytes are required.");
  }
  return buffer;
}

uint32_t OpenCLEncoderObjectFactory::coreCount() const {
  const auto computeUnits = static_cast<uint32_t>(deviceInfo().number(CL_DEVICE_MAX_COMPUTE_UNITS));
  // With the AMD attributes 4 compute units count as 4 * 5 = 20 cores, without them as 4. A device
  // that does not report its compute units yields 0.
  return deviceInfo().hasAmdAttributes() ? computeUnits * kCoresPerAmdComputeUnit : computeUnits;
}

}  // namespace velzo::j2k::enc::device::OpenCL
