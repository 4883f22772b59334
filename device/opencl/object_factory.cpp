/*
 * Makes the queues and buffers of one device, and keeps a queue of its own for the work that this
 * takes. Double buffers and tables are returned only after that queue has been synchronized, so
 * their users need not wait for it.
 */
#include "device/opencl/object_factory.h"

#include "device/opencl/buffer.h"
#include "device/opencl/pinned_memory.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

constexpr size_t kFirstPinnedBytes = 512;

}  // namespace

OpenCLObjectFactory::OpenCLObjectFactory(const HostAllocatorCallbacks& allocator,
                                         cl_context context, cl_device_id device)
    : DeviceObjectFactory(allocator),
      deviceContext_(context, device),
      queue_(deviceContext_),
      bufferKernels_(deviceContext_) {}

// Pinned buffers are freed only once their unmapping has run.
OpenCLObjectFactory::~OpenCLObjectFactory() { clFinish(queue_.getQueue()); }

Owned<DeviceTaskQueue> OpenCLObjectFactory::createTaskQueue() {
  return makeOwned<OpenCLTaskQueue>(allocator(), deviceContext_);
}

Owned<DeviceBuffer> OpenCLObjectFactory::createDeviceBuffer(uint64_t bytes) {
  return makeOwned<OpenCLBuffer>(allocator(), *this, bytes, CL_MEM_READ_WRITE);
}

Owned<HostBuffer> OpenCLObjectFactory::createHostPinnedBuffer() {
  // The buffer is given queue_, the queue that the destructor finishes.
  return makeOwned<OpenCLHostPinnedBuffer>(allocator(), deviceContext_, queue_, kFirstPinnedBytes);
}

DoubleBuffer OpenCLObjectFactory::createDoubleBuffer(uint64_t totalBytes) {
  DoubleBuffer buffers = DeviceObjectFactory::createDoubleBuffer(totalBytes);
  // The test gets both halves and runs on queue_, hence the synchronize() before they are handed
  // out.
  bufferKernels_.testAllocation(*buffers[0], *buffers[1], queue_);
  queue_.synchronize();
  return buffers;
}

Owned<DeviceBuffer> OpenCLObjectFactory::createTable(std::span<const std::byte> content) {
  // CL_MEM_READ_ONLY restricts kernels, not the host, so the table can still be written below.
  auto table = makeOwned<OpenCLBuffer>(allocator(), *this, content.size(), CL_MEM_READ_ONLY);
  // Blocking, because the caller may release the content as soon as this method returns.
  table->loadData(content.data(), 0, content.size(), queue_, Blocking::Yes);
  // A blocking write only promises that the host memory may be reused.
  queue_.synchronize();
  return table;
}

}  // namespace velzo::j2k::enc::device::OpenCL
