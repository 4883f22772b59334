/*
 * Obtains page-locked memory by creating a buffer in host memory and mapping all of it for reading
 * and writing. The growing buffer keeps the memory object in the deleter of its mapping, while the
 * allocator stores the handle at the start of each block. Both need their queue again to unmap.
 */
#include "device/opencl/pinned_memory.h"

#include <cstring>

#include "device/opencl/cl_error.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

ClObject<cl_mem> createInHostMemory(cl_context context, size_t size, cl_int& status) {
  status = kUnansweredStatus;
  return ClObject<cl_mem>(
      clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR, size, nullptr, &status));
}

void* mapWhole(cl_command_queue queue, cl_mem memory, size_t size, cl_int& status) {
  // The mapping call blocks, so the pointer can be used as soon as it returns.
  status = kUnansweredStatus;
  return clEnqueueMapBuffer(queue, memory, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 0, size, 0, nullptr,
                            nullptr, &status);
}

}  // namespace

OpenCLHostPinnedBuffer::OpenCLHostPinnedBuffer(const ClDecoderObjectFactory& deviceContext,
                                               OpenCLTaskQueue& queue, size_t size)
    : context_(deviceContext.context()), queue_(queue.getQueue()) {
  resize(size);
}

void OpenCLHostPinnedBuffer::resize(size_t size) {
  // The buffer never shrinks: a request for 100 bytes on one of 400 leaves 400. A new buffer of
  // size 0 maps nothing and its data stays null.
  if (size <= size_) return;
  // The new mapping is complete before the old one is touched, so the contents can be copied and a
  // failure here changes nothing.
  Mapping larger = map(size);
  if (data_) {
    std::memcpy(larger.get(), data_.get(), size_);
    // The deleter is called by hand because its status would otherwise be lost. The release that
    // follows keeps it from unmapping the same pointer again.
    checkClCall(data_.get_deleter()(data_.get()),
                "In OpenCLHostPinnedBuffer::releaseResources() - clEnqueueUnmapMemObject()");
    static_cast<void>(data_.release());
  }
  data_ = std::move(larger);
  size_ = size;
}

OpenCLHostPinnedBuffer::Mapping OpenCLHostPinnedBuffer::map(size_t size) const {
  cl_int status;
  ClObject<cl_mem> memory = createInHostMemory(context_, size, status);
  checkClCall(status, "In OpenCLHostPinnedBuffer::resize() - clCreateBuffer()");
  void* data = mapWhole(queue_, memory.get(), size, status);
  checkClCall(status, "In OpenCLHostPinnedBuffer::resize() - clEnqueueMapBuffer()");
  return Mapping(data, {queue_, std::move(memory)});
}

void* ClHostAllocatorImpl::allocateImpl(size_t size) {
  if (!context_ || !queue_) {
    fail(ErrorCode::Unsupported,
         "OpenCL host memory cannot be allocated because OpenCL context or command queue wasn't "
         "configured.");
  }
  cl_int status;
  ClObject<cl_mem> memory = createInHostMemory(context_, size, status);
  checkClError(status, "ClHostAllocatorImpl::allocateImpl: clCreateBuffer");
  void* block = mapWhole(queue_, memory.get(), size, status);
  checkClError(status, "ClHostAllocatorImpl::allocateImpl: clEnqueueMapBuffer");
  // The smart pointer gives up the memory object only after the mapping has succeeded; from then
  // on the header is its sole owner. The block must therefore be at least headerSize() bytes long.
  const cl_mem header = memory.release();
  std::memcpy(block, &header, sizeof(header));
  return block;
}

void ClHostAllocatorImpl::deallocateImpl(void* block) noexcept {
  cl_mem memory;
  // The handle is copied out first, since the block may not be read once its unmapping is queued.
  std::memcpy(&memory, block, sizeof(memory));
  logClError(clEnqueueUnmapMemObject(queue_, memory, block, 0, nullptr, nullptr),
             "ClHostAllocatorImpl::deallocateImpl: clEnqueueUnmapMemObject");
  // Releasing at once is allowed: OpenCL keeps the memory object until the queued unmapping has
  // finished.
  logClError(clReleaseMemObject(memory), "ClHostAllocatorImpl::deallocateImpl: clReleaseMemObject");
}

}  // namespace velzo::j2k::enc::device::OpenCL
