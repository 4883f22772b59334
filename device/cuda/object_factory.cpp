/*
 * Makes the streams, device buffers and pinned host buffers for one device, whose properties are
 * read once, at construction.
 */
#include "device/cuda/object_factory.h"

#include "device/cuda/buffer.h"
#include "device/cuda/cuda_error.h"
#include "device/cuda/pinned_memory.h"

namespace velzo::j2k::enc::device::CUDA {

CUDAObjectFactory::CUDAObjectFactory(const HostAllocatorCallbacks& allocator, int32_t device)
    : DeviceObjectFactory(allocator),
      device_(device),
      queue_(device),
      properties_(obtainDeviceProperties(device)) {}

Owned<DeviceTaskQueue> CUDAObjectFactory::createTaskQueue() {
  return makeOwned<CUDATaskQueue>(allocator(), device_);
}

// Nothing here names device_: the memory comes from the device that is current on the calling
// thread.
Owned<DeviceBuffer> CUDAObjectFactory::createDeviceBuffer(uint64_t bytes) {
  return makeOwned<CUDABuffer>(allocator(), bytes);
}

Owned<HostBuffer> CUDAObjectFactory::createHostPinnedBuffer() {
  return makeOwned<CUDAHostPinnedBuffer>(allocator());
}

cudaDeviceProp obtainDeviceProperties(int32_t device) {
  // The query takes the device by index, so the current device neither matters nor changes.
  cudaDeviceProp properties = {};
  checkCuda(cudaGetDeviceProperties(&properties, device), "Failed to obtain device #", device,
            "properties.");
  return properties;
}

}  // namespace velzo::j2k::enc::device::CUDA
