// The kernels that work on whole buffers. A device builds them once, for all of its buffers.
#pragma once

#include "device/opencl/kernel.h"

namespace velzo::j2k::enc::device::OpenCL {

class BufferKernels {
 public:
  explicit BufferKernels(const ClDecoderObjectFactory& deviceContext);

  void copy(const DeviceBuffer& source, uint64_t sourceOffset, DeviceBuffer& target,
            uint64_t targetOffset, uint64_t bytes, DeviceTaskQueue& queue);
  void memsetZero(DeviceBuffer& buffer, uint64_t offset, uint64_t bytes, DeviceTaskQueue& queue);
  // Drivers allocate lazily and swap buffers out: only a kernel that uses both shows that they fit.
  void testAllocation(DeviceBuffer& first, DeviceBuffer& second, DeviceTaskQueue& queue);

 private:
  OpenCLProgram program_;
  OpenCLKernel allocationTest_;
  OpenCLKernel copy_;
  OpenCLKernel memsetZero_;
};

}  // namespace velzo::j2k::enc::device::OpenCL
