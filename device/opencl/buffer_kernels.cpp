/*
 * Builds one program and takes three kernels from it, each of which works on byte ranges or whole
 * buffers. Every method binds its parameters and enqueues at once. OpenCL captures the arguments
 * when a kernel is enqueued, so the next call may bind others while the first is still pending. A
 * caller that needs the result must synchronize the queue itself, as OpenCLBuffer::memsetZero does
 * for a blocking call.
 */
#include "device/opencl/buffer_kernels.h"

#include "device/opencl/programs/buffer_kernels.cl.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

constexpr size_t kGroupSize = 256;
constexpr size_t kBufferEnds = 4;

}  // namespace

BufferKernels::BufferKernels(const ClDecoderObjectFactory& deviceContext)
    : program_(deviceContext, "Buffer kernels", &kBufferKernelsSource),
      allocationTest_(program_, "testDoubleBufferKernel"),
      copy_(program_, "copyKernel"),
      memsetZero_(program_, "memsetZeroKernel") {}

void BufferKernels::copy(const DeviceBuffer& source, uint64_t sourceOffset, DeviceBuffer& target,
                         uint64_t targetOffset, uint64_t bytes, DeviceTaskQueue& queue) {
  // The byte count is used twice, as a parameter of the kernel and as the extent of the work, so
  // the two must stay equal.
  copy_.setParams(source, sourceOffset, target, targetOffset, bytes);
  copy_.enqueue(queue, {{bytes, kGroupSize}});
}

void BufferKernels::memsetZero(DeviceBuffer& buffer, uint64_t offset, uint64_t bytes,
                               DeviceTaskQueue& queue) {
  memsetZero_.setParams(buffer, offset, bytes);
  memsetZero_.enqueue(queue, {{bytes, kGroupSize}});
}

void BufferKernels::testAllocation(DeviceBuffer& first, DeviceBuffer& second,
                                   DeviceTaskQueue& queue) {
  allocationTest_.setParams(first, first.size(), second, second.size());
  allocationTest_.enqueue(queue, {{kBufferEnds, 1}});
}

}  // namespace velzo::j2k::enc::device::OpenCL
