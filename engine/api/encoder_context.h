// The object behind a velzo_j2k_enc_ctx: encoders, their image queue, and the pools of the images.
#pragma once

#include "engine/api/context_config.h"
#include "engine/core/encoder.h"

namespace velzo::j2k::enc::api {

class EncoderFactory;

class EncoderContext final : private EncodedImageCallback {
 public:
  // Creates the encoders and starts them. The configuration may be null.
  EncoderContext(velzo_j2k_enc_ctx* handle, ContextConfig* config);
  ~EncoderContext();

  void stop();

  // Lends the calling thread to the CPU encoders and returns how many work items it ran.
  uint64_t waitForCpuTask(const Image* image, bool blocking);

  // Both refuse, with the message, a context whose only encoder is not on that device or context.
  void checkCudaDevice(int32_t device, const char* message) const;
  void checkClContext(velzo_j2k_enc_cl_context context, const char* message) const;

  velzo_j2k_enc_ctx* handle() const { return logger_.context(); }
  const HostAllocatorCallbacks& allocator() const { return allocator_; }
  const Logger& logger() const { return logger_; }
  CustomData& customData() { return customData_; }
  ImageQueue& queue() { return queue_; }

 private:
  bool onImageEncoded(Image& image) noexcept override;

  const HostAllocatorCallbacks allocator_;
  const ObjectLogger logger_;
  CustomData customData_;
  ImageQueue queue_;
};

}  // namespace velzo::j2k::enc::api

struct velzo_j2k_enc_ctx
    : velzo::common::Handle<velzo_j2k_enc_ctx, velzo::j2k::enc::api::EncoderContext,
                            velzo::common::handleKind("velzoecx")> {
  static constexpr const char* kTypeName = "struct velzo_j2k_enc_ctx";
  using Handle::Handle;
};
