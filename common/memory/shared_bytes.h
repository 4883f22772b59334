// Reference-counted bytes: how coded code-blocks travel from an encoder to tier 2 without a copy.
#pragma once

#include "common/memory/named_buffer.h"
#include "common/memory/pool.h"
#include "common/memory/ref.h"

namespace velzo::common {

class SharedBytes : public RefCounted {
 public:
  virtual uint8_t* data() = 0;
};

// Shared bytes that go back to their pool with the last reference. Derived provides
// `allocate(size)`, after which data() holds that many bytes of no particular value.
template <class Derived>
class PooledBytes : public SharedBytes {
 public:
  // Null for a size of 0. The arguments construct a new item if the pool has none free.
  template <class... Arguments>
  static Ref<Derived> acquireSized(Pool<Derived>& pool, size_t size, Arguments&&... arguments) {
    if (size == 0) return {};
    auto lease = pool.acquire(std::forward<Arguments>(arguments)...);
    Derived* bytes = lease.get();
    bytes->allocate(size);
    bytes->lease_ = std::move(lease);
    return Ref<Derived>(bytes);
  }

 private:
  // Moved out first: once the lease ends, another thread may own this object.
  void dispose() noexcept final { auto lease = std::move(lease_); }

  typename Pool<Derived>::Lease lease_;
};

class PooledByteBuffer final : public PooledBytes<PooledByteBuffer> {
 public:
  explicit PooledByteBuffer(const HostAllocatorCallbacks& allocator)
      : bytes_(allocator, "codeblock bytes") {}

  static Ref<PooledByteBuffer> acquireSized(Pool<PooledByteBuffer>& pool, size_t size) {
    return PooledBytes::acquireSized(pool, size, pool.allocator());
  }

  uint8_t* data() override { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  friend PooledBytes;

  void allocate(size_t size) {
    bytes_.clear();
    bytes_.resize(size);
    bytes_.lock();
  }

  ScratchBuffer<uint8_t> bytes_;
};

}  // namespace velzo::common
