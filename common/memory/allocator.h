// Host memory: the application's allocator callbacks, aligned blocks on top of them, and owners.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/arithmetic.h"
#include "velzo_j2k_enc.h"

namespace velzo::common {

// Copied by value into every object that allocates. Null callbacks mean the C heap.
struct HostAllocatorCallbacks {
  velzo_j2k_enc_allocate_callback allocate = nullptr;
  velzo_j2k_enc_deallocate_callback deallocate = nullptr;
  void* customData = nullptr;

  bool operator==(const HostAllocatorCallbacks&) const = default;
};

// A source of unaligned blocks. The device backends implement it for page-locked memory.
class HostAllocatorImpl {
 public:
  virtual ~HostAllocatorImpl() = default;

  // Leading bytes of every block that the allocator keeps for itself.
  virtual size_t headerSize() const { return 0; }
  // The size includes the header. May return null for "out of memory".
  virtual void* allocateImpl(size_t size) = 0;
  virtual void deallocateImpl(void* block) noexcept = 0;
};

// Aligned blocks. The byte before each block says how far it lies into the underlying one.
struct AlignedHostAllocator {
  static void* allocate(HostAllocatorImpl& source, size_t size, size_t alignment);
  static void* allocate(const HostAllocatorCallbacks& source, size_t size, size_t alignment);
  static void deallocate(HostAllocatorImpl& source, void* block) noexcept;
  static void deallocate(const HostAllocatorCallbacks& source, void* block) noexcept;
};

inline constexpr size_t kCacheLineAlignment = 64;

// The allocator is taken by value: it may be a member of the object.
template <class T>
void destroyWithAllocator(HostAllocatorCallbacks allocator, T* object) noexcept {
  const void* block = object;
  if constexpr (std::is_polymorphic_v<T>) block = dynamic_cast<const void*>(object);
  object->~T();
  AlignedHostAllocator::deallocate(allocator, const_cast<void*>(block));
}

struct AllocatorDeleter {
  HostAllocatorCallbacks allocator;

  template <class T>
  void operator()(T* object) const noexcept {
    destroyWithAllocator(allocator, object);
  }
};

template <class T>
using Owned = std::unique_ptr<T, AllocatorDeleter>;

template <class T, class... Arguments>
Owned<T> makeOwned(const HostAllocatorCallbacks& allocator, Arguments&&... arguments) {
  void* block = AlignedHostAllocator::allocate(allocator, sizeof(T), alignof(T));
  try {
    return Owned<T>(new (block) T(std::forward<Arguments>(arguments)...), {allocator});
  } catch (...) {
    AlignedHostAllocator::deallocate(allocator, block);
    throw;
  }
}

// Lets standard containers allocate through the callbacks.
template <class T>
struct ContainerAllocator {
  using value_type = T;

  ContainerAllocator(const HostAllocatorCallbacks& source) : callbacks(source) {}
  template <class U>
  ContainerAllocator(const ContainerAllocator<U>& other) : callbacks(other.callbacks) {}

  T* allocate(size_t count) {
    const size_t size = saturatingMul(count, sizeof(T));
    return static_cast<T*>(AlignedHostAllocator::allocate(callbacks, size, alignof(T)));
  }
  void deallocate(T* block, size_t) noexcept { AlignedHostAllocator::deallocate(callbacks, block); }

  bool operator==(const ContainerAllocator&) const = default;

  HostAllocatorCallbacks callbacks;
};

// For elements that own something; plain records go in a NamedBuffer.
template <class T>
using Vector = std::vector<T, ContainerAllocator<T>>;

}  // namespace velzo::common
