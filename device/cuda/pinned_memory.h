// Page-locked host memory, which every CUDA device can copy to and from while it computes.
#pragma once

#include <cuda_runtime.h>

#include "common/memory/host_buffer.h"

namespace velzo::j2k::enc::device::CUDA {

class CUDAHostPinnedBuffer final : public HostPinnedBuffer {
 public:
  size_t size() const override { return size_; }
  // Always takes a new block, also a smaller one. A failure leaves the buffer as it is.
  void resize(size_t size) override;
  void* getData() override { return data_.get(); }

 private:
  struct Freer {
    void operator()(void* block) const noexcept { cudaFreeHost(block); }
  };
  using Block = std::unique_ptr<void, Freer>;

  static Block allocate(size_t size);

  Block data_;
  size_t size_ = 0;
};

// The allocator behind MemoryKind::CudaPinned. Any thread may use it.
class CudaHostAllocatorImpl final : public HostAllocatorImpl {
 public:
  void* allocateImpl(size_t size) override;
  void deallocateImpl(void* block) noexcept override { cudaFreeHost(block); }
};

}  // namespace velzo::j2k::enc::device::CUDA
