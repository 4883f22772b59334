// The stage that runs the application's own device code on an image's samples.
#pragma once

#include <span>

#include "device/device_buffer.h"
#include "engine/image.h"
#include "engine/preprocessor.h"

namespace velzo::j2k::enc::device {

using ComponentParameters = velzo_j2k_enc_component_parameters;

// What the application's init callback returned. A backend's factory owns it.
class PreprocessorUserContext {
 public:
  template <class Callbacks>
  explicit PreprocessorUserContext(const Callbacks& callbacks)
      : release_(callbacks.release), pending_(callbacks.init != nullptr) {}
  PreprocessorUserContext(const PreprocessorUserContext&) = delete;
  PreprocessorUserContext& operator=(const PreprocessorUserContext&) = delete;
  // An init that never ran has left nothing to release.
  ~PreprocessorUserContext() {
    if (release_ && !pending_) release_(value_);
  }

  // Until the init callback has returned.
  bool pending() const { return pending_; }
  void set(void* value) {
    value_ = value;
    pending_ = false;
  }
  void* get() const { return value_; }

 private:
  velzo_j2k_enc_preprocessor_release_callback release_;
  bool pending_;
  void* value_ = nullptr;
};

class DeviceEncoderPreprocessor {
 public:
  struct Range {
    DeviceBuffer& buffer;
    uint64_t offset;
    uint64_t bytes;
  };

  virtual ~DeviceEncoderPreprocessor() = default;

  // The target receives the samples in the layout of the image's settings.
  void preprocess(const Image& image, const Range& source, const Range& target,
                  DeviceTaskQueue& queue);

 protected:
  // The arguments of the run callback that do not depend on the backend.
  struct Call {
    CustomData::View customData;
    Size imageSize;
    std::span<const ComponentParameters> components;
    Range source;
    Range target;
  };

  explicit DeviceEncoderPreprocessor(const HostAllocatorCallbacks& allocator)
      : components_(allocator, "component parameters") {}

  virtual void invoke(const Call& call, DeviceTaskQueue& queue) = 0;

 private:
  void fillComponentParameters(const CommonSettings& settings);

  NamedBuffer<ComponentParameters> components_;
};

}  // namespace velzo::j2k::enc::device
