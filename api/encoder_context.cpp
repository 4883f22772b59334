#include "api/encoder_context.h"

#include "api/encoder_image.h"
#include "device/cuda/cuda_backend.h"
#include "engine/callback_scope.h"

namespace velzo::j2k::enc::api {

EncoderContext::EncoderContext(velzo_j2k_enc_ctx* handle, ContextConfig* config)
    : allocator_(config ? config->allocator : HostAllocatorCallbacks{}),
      logger_(handle),
      encodedImageCallback_(config ? config->encodedImageCallback : nullptr),
      queue_(deliveryOptions(config), allocator_),
      factory_({queue_, allocator_, handle}, customData_),
      pools_(allocator_),
      encoders_(queue_) {
  logger_.info("New instance of encoder context was created.");
  if (config) {
    factory_.addEncoders(*config, encoders_);
  } else {
    logger_.warning("No configuration for encoder context specified, using default configuration.");
  }
  if (encoders_.size() == 0) {
    logger_.warning(
        "No encoder specified in configuration for encoder context, creating default CPU encoder.");
    factory_.addDefaultCpuEncoders(encoders_);
  }
  startEncoders();
}

DeliveryOptions EncoderContext::deliveryOptions(const ContextConfig* config) {
  if (!config) return {};
  return {.callback = config->encodedImageCallback ? this : nullptr,
          .preserveOrder = config->preserveOrder,
          .imageLimit = config->imageLimit};
}

void EncoderContext::startEncoders() {
  pools_.allocators = factory_.allocators();
  pools_.inputKind = encoders_.memoryKind();
  encoders_.start();
}

void EncoderContext::stop() {
  if (CallbackScope::holdsUp(queue_)) {
    fail(ErrorCode::InvalidState, "Cannot stop encoder context from one of its callbacks.");
  }
  const CallbackScope scope(queue_);  // A preprocessor is released on this thread.
  ScopedLock lock(stopLock_);
  const std::optional<Error> failure = encoders_.stop();
  hasEncoders_ = false;
  pools_.clear();
  factory_.clearImageContexts();
  if (failure) fail(failure->code(), "Encoder unexpectedly stopped: ", failure->message());
}

void EncoderContext::prepareDestruction() {
  stop();
  if (imageCount_ != 0) {
    fail(ErrorCode::InvalidState,
         "Cannot destroy encoder context because some images weren't destroyed yet.");
  }
}

// A stopped context has no encoders, and says so rather than that it has the wrong ones.
void EncoderContext::checkRunning() const {
  if (!hasEncoders_) {
    fail(ErrorCode::InvalidState,
         "Cannot take samples in device memory because the encoder context has been stopped.");
  }
}

int32_t EncoderContext::getSingleCudaDevice(const char* message) const {
  checkRunning();
  if (!factory_.soleCudaDevice()) {
    fail(ErrorCode::Unsupported, message, " Single CUDA encoder must be configured.");
  }
  return *factory_.soleCudaDevice();
}

void EncoderContext::checkCudaDevice(int32_t device, const char* message) const {
  if (device != getSingleCudaDevice(message)) fail(ErrorCode::Unsupported, message);
}

void EncoderContext::checkClContext(velzo_j2k_enc_cl_context context, const char* message) const {
  checkRunning();
  if (!factory_.soleClContext()) {
    fail(ErrorCode::Unsupported, message, " Only single OpenCL encoder must be configured.");
  }
  if (context != factory_.soleClContext()) fail(ErrorCode::Unsupported, message);
}

MemoryKind EncoderContext::kindOfHostSamples(const void* samples) const {
  // Asking would start the CUDA runtime.
  if (!includes(pools_.inputKind, MemoryKind::CudaPinned)) return MemoryKind::Host;
  const auto [kind, owner] = device::CUDA::locate(samples);
  if (kind != MemoryKind::CudaDevice) return kind;
  if (!factory_.soleCudaDevice()) {
    fail(ErrorCode::WrongMemoryKind,
         "Input samples are in CUDA device memory. Single CUDA encoder must be configured.");
  }
  // A kernel that reads another device's memory takes its own device down for the whole process.
  if (owner != *factory_.soleCudaDevice()) {
    fail(ErrorCode::WrongMemoryKind, "Input samples are in the memory of CUDA device #", owner,
         ", which doesn't match the configured CUDA device in encoder.");
  }
  return kind;
}

bool EncoderContext::onImageEncoded(Image& image) noexcept {
  return encodedImageCallback_(handle(), EncoderImage::handleOf(image), image.status()) != 0;
}

}  // namespace velzo::j2k::enc::api
