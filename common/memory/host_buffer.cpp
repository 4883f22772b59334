/*
 * Selects one allocator when the buffer is built and sends each block through it, out and back.
 * Growth happens in resize, which takes the new block before it gives up the old one. reserve
 * frees first, so the two blocks never coexist and nothing is copied.
 */
#include "common/memory/host_buffer.h"

#include <cstring>

#include "common/error.h"

namespace velzo::common {
namespace {

HostAllocatorImpl* pinnedAllocator(const HostAllocators& allocators, MemoryKind kind) {
  // CudaDevice is 8, and 8 | 1 is not 8, so it fails here; CudaPinned is 3 and passes.
  if (!includes(kind, MemoryKind::Host)) {
    fail(ErrorCode::InvalidArgument, "Only host memory can be allocated.");
  }
  if (includes(kind, MemoryKind::OpenClPinned)) return allocators.openCl;
  return includes(kind, MemoryKind::CudaPinned) ? allocators.cuda : nullptr;
}

}  // namespace

PinnableHostBuffer::PinnableHostBuffer(const HostAllocators& allocators, MemoryKind kind)
    : host_(allocators.host), pinned_(pinnedAllocator(allocators, kind)), kind_(kind) {}

uint8_t* PinnableHostBuffer::reserve(size_t size) {
  if (size > size_) release();
  return resize(size);
}

uint8_t* PinnableHostBuffer::resize(size_t size) {
  // A smaller request leaves size_ alone: after resize(100), resize(40) returns the same block and
  // size() stays 100. Past this line a held block is smaller than the new one, so the copy fits.
  if (data_ && size <= size_) return data_;
  uint8_t* block = allocate(size);
  if (data_) std::memcpy(block, data_, size_);
  deallocate(std::exchange(data_, block));
  size_ = size;
  return data_;
}

void PinnableHostBuffer::release() noexcept {
  deallocate(std::exchange(data_, nullptr));
  size_ = 0;
}

uint8_t* PinnableHostBuffer::allocate(size_t size) {
  return static_cast<uint8_t*>(
      pinned_ ? AlignedHostAllocator::allocate(*pinned_, size, kCacheLineAlignment)
              : AlignedHostAllocator::allocate(host_, size, kCacheLineAlignment));
}

void PinnableHostBuffer::deallocate(uint8_t* block) noexcept {
  if (pinned_) {
    AlignedHostAllocator::deallocate(*pinned_, block);
  } else {
    AlignedHostAllocator::deallocate(host_, block);
  }
}

}  // namespace velzo::common
