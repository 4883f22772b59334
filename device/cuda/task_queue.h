// A CUDA stream of the device that is current at its construction.
#pragma once

#include <cuda_runtime.h>

#include <memory>

#include "device/device_buffer.h"

namespace velzo::j2k::enc::device::CUDA {

// The queues do not wait for it, nor it for them.
inline constexpr cudaStream_t kDefaultStream = nullptr;

class CUDATaskQueue final : public DeviceTaskQueue {
 public:
  CUDATaskQueue();

  void synchronize() override;
  // There is one event to wait at, so this blocks until the previous wait has been passed.
  void waitFor(DeviceTaskQueue& other) override;
  void flush() override;

  cudaStream_t getStream() const { return stream_.get(); }

 private:
  struct Destroyer {
    void operator()(cudaStream_t stream) const noexcept { cudaStreamDestroy(stream); }
    void operator()(cudaEvent_t event) const noexcept { cudaEventDestroy(event); }
  };

  std::unique_ptr<std::remove_pointer_t<cudaStream_t>, Destroyer> stream_;
  std::unique_ptr<std::remove_pointer_t<cudaEvent_t>, Destroyer> event_;
};

// An encoder hands its stages only the queues that it got from their backend.
inline cudaStream_t getStream(const DeviceTaskQueue& queue) {
  return static_cast<const CUDATaskQueue&>(queue).getStream();
}

}  // namespace velzo::j2k::enc::device::CUDA
