// The queues and buffers of one CUDA device.
#pragma once

#include "device/cuda/task_queue.h"
#include "device/object_factory.h"

namespace velzo::j2k::enc::device::CUDA {

// Any thread can construct it, and keeps its current device. The one that goes on to make objects
// must have selected this device.
class CUDAObjectFactory final : public DeviceObjectFactory {
 public:
  CUDAObjectFactory(const HostAllocatorCallbacks& allocator, int32_t device);

  Owned<DeviceTaskQueue> createTaskQueue() override;
  Owned<DeviceBuffer> createDeviceBuffer(uint64_t bytes) override;
  Owned<HostBuffer> createHostPinnedBuffer() override;

  int32_t getDeviceIndex() const { return device_; }
  const cudaDeviceProp& getDeviceProperties() const { return properties_; }
  // For work that belongs to no batch.
  CUDATaskQueue& queue() { return queue_; }

 private:
  int32_t device_;
  CUDATaskQueue queue_;
  cudaDeviceProp properties_;
};

cudaDeviceProp obtainDeviceProperties(int32_t device);

}  // namespace velzo::j2k::enc::device::CUDA
