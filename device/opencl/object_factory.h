// The queues and buffers of one OpenCL device. It outlives whatever it makes.
#pragma once

#include "device/object_factory.h"
#include "device/opencl/buffer_kernels.h"
#include "device/opencl/task_queue.h"

namespace velzo::j2k::enc::device::OpenCL {

class OpenCLObjectFactory final : public DeviceObjectFactory {
 public:
  OpenCLObjectFactory(const HostAllocatorCallbacks& allocator, cl_context context,
                      cl_device_id device);
  ~OpenCLObjectFactory() override;

  Owned<DeviceTaskQueue> createTaskQueue() override;
  Owned<DeviceBuffer> createDeviceBuffer(uint64_t bytes) override;
  Owned<HostBuffer> createHostPinnedBuffer() override;
  DoubleBuffer createDoubleBuffer(uint64_t totalBytes) override;

  // A read-only buffer that holds the table when the call returns.
  Owned<DeviceBuffer> createTable(std::span<const std::byte> content);

  const ClDecoderObjectFactory& deviceContext() const { return deviceContext_; }
  // For work that belongs to no batch.
  OpenCLTaskQueue& queue() { return queue_; }
  BufferKernels& bufferKernels() { return bufferKernels_; }

 private:
  ClDecoderObjectFactory deviceContext_;
  OpenCLTaskQueue queue_;
  BufferKernels bufferKernels_;
};

}  // namespace velzo::j2k::enc::device::OpenCL
