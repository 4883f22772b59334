// The object behind a velzo_j2k_enc_img: an image, tied to its context and the caller's callbacks.
#pragma once

#include "api/data_handler.h"
#include "common/handle.h"

namespace velzo::j2k::enc::api {

class EncoderConfig;

class EncoderImage final : public Image {
 public:
  static velzo_j2k_enc_img* create(EncoderContext& context);
  // Every image of a context's queue is an EncoderImage.
  static velzo_j2k_enc_img* handleOf(Image& image) {
    return static_cast<EncoderImage&>(image).handle_;
  }

  EncoderImage(velzo_j2k_enc_img* handle, EncoderContext& context);

  EncoderContext& context() const { return context_; }

  // The setters refuse an image that has been queued.
  void setSamples(const InputSamples& samples, ReleaseCallback release);
  void setSamplesCallback(SamplesCallback callback, ReleaseCallback release);
  void* getSamplesBuffer(size_t size);
  void setCodestreamBuffer(std::span<uint8_t> buffer);
  void setCodestreamCallback(velzo_j2k_enc_cstream_callback callback);

  // From the moment it is queued, a callback may destroy the image.
  void encode(EncoderConfig& config);

 private:
  void destroy() noexcept override;

  velzo_j2k_enc_img* const handle_;
  EncoderContext& context_;
  DataHandler dataHandler_;
};

}  // namespace velzo::j2k::enc::api

struct velzo_j2k_enc_img
    : velzo::common::Handle<velzo_j2k_enc_img, velzo::j2k::enc::api::EncoderImage,
                            velzo::common::handleKind("velzoeim")> {
  static constexpr const char* kTypeName = "struct velzo_j2k_enc_img";
  using Handle::Handle;
};
