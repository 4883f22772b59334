/*
 * Allocates page-locked host memory through CUDA, as a buffer that keeps its contents across a
 * resize or as plain blocks for an allocator.
 */
#include "device/cuda/pinned_memory.h"

#include <cstring>

#include "device/cuda/cuda_error.h"

namespace velzo::j2k::enc::device::CUDA {

void CUDAHostPinnedBuffer::resize(size_t size) {
  // Comes before the old block is touched, so a failure changes nothing. Size 0 gives a null
  // block, which empties the buffer.
  Block block = allocate(size);
  if (data_) {
    if (block) std::memcpy(block.get(), data_.get(), std::min(size, size_));
    checkCuda(cudaFreeHost(data_.get()), "cudaFreeHost");
    // Given up only after the checked free has succeeded, or Freer would free the block a second
    // time.
    static_cast<void>(data_.release());
  }
  data_ = std::move(block);
  size_ = size;
}

CUDAHostPinnedBuffer::Block CUDAHostPinnedBuffer::allocate(size_t size) {
  if (size == 0) return nullptr;
  void* block = nullptr;
  checkCuda(cudaHostAlloc(&block, size, cudaHostAllocPortable), "Allocation of CUDA host buffer (",
            size, "B).");
  if (!block) fail(ErrorCode::OutOfMemory, "cudaHostAlloc(", size, " bytes) returned NULL pointer");
  return Block(block);
}

void* CudaHostAllocatorImpl::allocateImpl(size_t size) {
  void* block = nullptr;
  const cudaError_t status = cudaHostAlloc(&block, size, cudaHostAllocPortable);
  // Whatever the CUDA status, callers see OutOfMemory, and the text tells the cause.
  if (status != cudaSuccess) {
    fail(ErrorCode::OutOfMemory, "Cannot allocate CUDA host memory: ", cudaGetErrorString(status));
  }
  return block;
}

}  // namespace velzo::j2k::enc::device::CUDA
