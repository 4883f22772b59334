/*
 * Hands out aligned host memory cut from larger unaligned blocks that a HostAllocatorImpl
 * supplies. The overloads that take callbacks wrap them in a short-lived adapter and then go the
 * same way. Nothing is remembered between calls: the byte before each block is what leads back to
 * the underlying one, so a block must be freed through the source it came from.
 */
#include "common/memory/allocator.h"

#include <cstdlib>

#include "common/error.h"

namespace velzo::common {
namespace {

// The distance from the underlying block to the aligned one has to fit the offset byte.
constexpr size_t kMaxPadding = 256;

// Nothing larger can be addressed, so no allocator is troubled with it.
constexpr size_t kMaxBlockSize = size_t{1} << 47;

class CallbackHostAllocatorImpl final : public HostAllocatorImpl {
 public:
  explicit CallbackHostAllocatorImpl(const HostAllocatorCallbacks& callbacks)
      : callbacks_(callbacks) {}

  void* allocateImpl(size_t size) override {
    if (!callbacks_.allocate) return std::malloc(size);
    void* block = nullptr;
    if (callbacks_.allocate(callbacks_.customData, size, &block) != 0) {
      fail(ErrorCode::OutOfMemory, "Memory allocation of ", size, " bytes by callback failed.");
    }
    return block;
  }

  void deallocateImpl(void* block) noexcept override {
    if (callbacks_.deallocate) {
      callbacks_.deallocate(callbacks_.customData, block);
    } else {
      std::free(block);
    }
  }

 private:
  HostAllocatorCallbacks callbacks_;
};

}  // namespace

void* AlignedHostAllocator::allocate(HostAllocatorImpl& source, size_t size, size_t alignment) {
  const size_t padding = source.headerSize() + alignment;
  if (padding > kMaxPadding) {
    fail(ErrorCode::AllocationRefused, "Cannot allocate ", size, " bytes aligned to ", alignment,
         ". Maximum allowed alignment is ", kMaxPadding - source.headerSize(), ".");
  }
  // A sum that would overflow stops at the largest value, which the size limit below refuses.
  const size_t total = saturatingAdd(size, padding);
  auto* raw = static_cast<uint8_t*>(total <= kMaxBlockSize ? source.allocateImpl(total) : nullptr);
  if (!raw) fail(ErrorCode::OutOfMemory, "Memory allocation of ", total, " bytes failed.");

  // The offset runs from headerSize() + 1 to padding, which leaves room for the header and the
  // offset byte. With no header, alignment 64 and raw 16 past a multiple of 64, it is 64 - 80 % 64
  // = 48, and raw[47] holds 47.
  const size_t offset = padding - (reinterpret_cast<uintptr_t>(raw) + padding) % alignment;
  raw[offset - 1] = static_cast<uint8_t>(offset - 1);
  return raw + offset;
}

void* AlignedHostAllocator::allocate(const HostAllocatorCallbacks& source, size_t size,
                                     size_t alignment) {
  CallbackHostAllocatorImpl impl(source);
  return allocate(impl, size, alignment);
}

void AlignedHostAllocator::deallocate(HostAllocatorImpl& source, void* block) noexcept {
  auto* aligned = static_cast<uint8_t*>(block);
  if (aligned) source.deallocateImpl(aligned - aligned[-1] - 1);
}

void AlignedHostAllocator::deallocate(const HostAllocatorCallbacks& source, void* block) noexcept {
  CallbackHostAllocatorImpl impl(source);
  deallocate(impl, block);
}

}  // namespace velzo::common
