// The object behind a velzo_j2k_enc_ctx: encoders, their image queue, and the pools of the images.
#pragma once

#include "api/encoder_factory.h"

namespace velzo::j2k::enc::api {

class EncoderContext final : private EncodedImageCallback {
 public:
  // Creates the encoders and starts them. The configuration may be null.
  EncoderContext(velzo_j2k_enc_ctx* handle, ContextConfig* config);

  void stop();
  // Stops it, and fails unless it can then be destroyed.
  void prepareDestruction();

  uint64_t waitForCpuTask(const EncoderImage* image, bool blocking) {
    return encoders_.waitForCpuTask(image, blocking);
  }

  // These refuse, with the message, a context whose only encoder is not on that device or context.
  void checkRunning() const;
  int32_t getSingleCudaDevice(const char* message) const;
  void checkCudaDevice(int32_t device, const char* message) const;
  void checkClContext(velzo_j2k_enc_cl_context context, const char* message) const;
  // Where samples that the caller gave as host memory really are.
  MemoryKind kindOfHostSamples(const void* samples) const;

  // Once the count is 0 another thread may destroy the context.
  void imageCreated() { ++imageCount_; }
  void imageDestroyed() { --imageCount_; }

  velzo_j2k_enc_ctx* handle() const { return logger_.context(); }
  const HostAllocatorCallbacks& allocator() const { return allocator_; }
  const Logger& logger() const { return logger_; }
  CustomData& customData() { return customData_; }
  ImageQueue& queue() { return queue_; }
  ImagePools& pools() { return pools_; }

 private:
  DeliveryOptions deliveryOptions(const ContextConfig* config);
  void startEncoders();
  bool onImageEncoded(Image& image) noexcept override;

  const HostAllocatorCallbacks allocator_;
  const ObjectLogger logger_;
  const velzo_j2k_enc_encoded_img_callback encodedImageCallback_;

  // Each of these uses those before it.
  CustomData customData_;
  ImageQueue queue_;
  EncoderFactory factory_;
  ImagePools pools_;
  EncoderSet encoders_;

  CriticalSection stopLock_;  // Taken before the queue's.
  std::atomic<bool> hasEncoders_ = true;
  std::atomic<uint64_t> imageCount_ = 0;
};

}  // namespace velzo::j2k::enc::api

struct velzo_j2k_enc_ctx
    : velzo::common::Handle<velzo_j2k_enc_ctx, velzo::j2k::enc::api::EncoderContext,
                            velzo::common::handleKind("velzoecx")> {
  static constexpr const char* kTypeName = "struct velzo_j2k_enc_ctx";
  using Handle::Handle;
};
