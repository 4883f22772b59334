// A CUDA stream.
#pragma once

#include <cuda_runtime.h>

#include <memory>

#include "device/device_buffer.h"

namespace velzo::j2k::enc::device::CUDA {

// The queues do not wait for it, nor it for them.
inline constexpr cudaStream_t kDefaultStream = nullptr;

class CUDATaskQueue final : public DeviceTaskQueue {
 public:
  explicit CUDATaskQueue(int32_t device);

  void synchronize() override;
  // There is one event to wait at, so this blocks until the previous wait has been passed.
  void waitFor(DeviceTaskQueue& other) override;
  void flush() override;

  cudaStream_t getStream() const { return stream_.get(); }
  // Makes the device current, without which the stream takes no kernel. The application's callbacks
  // run on the encoder's thread, and may have selected another.
  cudaStream_t prepareLaunch() const;

 private:
  struct Destroyer {
    void operator()(cudaStream_t stream) const noexcept { cudaStreamDestroy(stream); }
    void operator()(cudaEvent_t event) const noexcept { cudaEventDestroy(event); }
  };

  int32_t device_;
  std::unique_ptr<std::remove_pointer_t<cudaStream_t>, Destroyer> stream_;
  std::unique_ptr<std::remove_pointer_t<cudaEvent_t>, Destroyer> event_;
};

// An encoder hands its stages only the queues that it got from their backend.
inline const CUDATaskQueue& cudaQueue(const DeviceTaskQueue& queue) {
  return static_cast<const CUDATaskQueue&>(queue);
}

}  // namespace velzo::j2k::enc::device::CUDA
