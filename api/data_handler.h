// The caller's callbacks for the input and the output of one image.
#pragma once

#include <variant>

#include "engine/image.h"

namespace velzo::j2k::enc::api {

class EncoderContext;

// The alternative says in which kind of memory the samples are.
using SamplesCallback =
    std::variant<velzo_j2k_enc_samples_callback, velzo_j2k_enc_samples_cuda_callback,
                 velzo_j2k_enc_samples_opencl_callback>;
using ReleaseCallback = std::variant<velzo_j2k_enc_samples_release_callback,
                                     velzo_j2k_enc_samples_release_cuda_callback,
                                     velzo_j2k_enc_samples_release_opencl_callback>;

// Set up before the image is queued, and then called on the encoders' threads.
class DataHandler final : public InputBuffer::DataAcquireCallback,
                          public InputBuffer::DataReleaseCallback,
                          public OutputBuffer::DataAcquireCallback {
 public:
  DataHandler(const EncoderContext& context, const CustomData& customData)
      : context_(context), customData_(customData) {}

  void setSamplesCallback(SamplesCallback callback) { samplesCallback_ = callback; }
  void setReleaseCallback(ReleaseCallback callback) { releaseCallback_ = callback; }
  void setCodestreamCallback(velzo_j2k_enc_cstream_callback callback) {
    codestreamCallback_ = callback;
  }

  InputSamples acquireSamples() override;
  void releaseSamples(const InputSamples& samples) override;
  void* acquireCodestreamBuffer(size_t size) override;

 private:
  InputSamples acquire(velzo_j2k_enc_samples_callback callback);
  InputSamples acquire(velzo_j2k_enc_samples_cuda_callback callback);
  InputSamples acquire(velzo_j2k_enc_samples_opencl_callback callback);
  void release(velzo_j2k_enc_samples_release_callback callback, void* samples, size_t size);
  void release(velzo_j2k_enc_samples_release_cuda_callback callback, void* samples, size_t size);
  void release(velzo_j2k_enc_samples_release_opencl_callback callback, void* samples, size_t size);

  const EncoderContext& context_;
  const CustomData& customData_;
  SamplesCallback samplesCallback_;
  ReleaseCallback releaseCallback_;
  velzo_j2k_enc_cstream_callback codestreamCallback_ = nullptr;
};

}  // namespace velzo::j2k::enc::api
