// Page-locked host memory. OpenCL offers it as buffers in host memory that are kept mapped.
#pragma once

#include "common/memory/host_buffer.h"
#include "device/opencl/task_queue.h"

namespace velzo::j2k::enc::device::OpenCL {

class OpenCLHostPinnedBuffer final : public HostPinnedBuffer {
 public:
  OpenCLHostPinnedBuffer(const ClDecoderObjectFactory& deviceContext, OpenCLTaskQueue& queue,
                         size_t size);

  size_t size() const override { return size_; }
  // A failure leaves the buffer as it is.
  void resize(size_t size) override;
  void* getData() override { return data_.get(); }

 private:
  // Owns the memory object behind a mapping.
  struct Unmapper {
    cl_command_queue queue;
    ClObject<cl_mem> memory;

    cl_int operator()(void* data) const noexcept {
      return clEnqueueUnmapMemObject(queue, memory.get(), data, 0, nullptr, nullptr);
    }
  };
  using Mapping = std::unique_ptr<void, Unmapper>;

  Mapping map(size_t size) const;

  cl_context context_;
  cl_command_queue queue_;
  Mapping data_;
  size_t size_ = 0;
};

// The allocator behind MemoryKind::OpenClPinned. Once configured, any thread may use it.
class ClHostAllocatorImpl final : public HostAllocatorImpl {
 public:
  // Both outlive the blocks.
  void configure(cl_context context, cl_command_queue queue) {
    context_ = context;
    queue_ = queue;
  }

  // The header holds the block's memory object.
  size_t headerSize() const override { return sizeof(cl_mem); }
  void* allocateImpl(size_t size) override;
  void deallocateImpl(void* block) noexcept override;

 private:
  cl_context context_ = nullptr;
  cl_command_queue queue_ = nullptr;
};

}  // namespace velzo::j2k::enc::device::OpenCL
