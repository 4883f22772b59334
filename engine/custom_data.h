// The caller's own block of a context or an image, framed by two guard words.
#pragma once

#include "common/memory/allocator.h"
#include "common/thread/locks.h"

namespace velzo::common {

class CustomData {
 public:
  // What a callback receives: null and 0 without a block.
  struct View {
    void* data = nullptr;
    size_t size = 0;
  };

  explicit CustomData(const HostAllocatorCallbacks& allocator = {}) : allocator_(allocator) {}
  CustomData(const CustomData&) = delete;
  CustomData& operator=(const CustomData&) = delete;
  ~CustomData() { release(); }

  // Keeps a block of the same size and replaces any other. A failure leaves none.
  void* allocate(size_t size);

  // Fails if a guard word was overwritten.
  void check() const;
  // Checks first, so take it anew right before each callback.
  View view() const;
  size_t size() const;

 private:
  void release() noexcept;

  HostAllocatorCallbacks allocator_;
  // Guards the two fields below: a preprocessor is initialised while the caller may be allocating.
  mutable CriticalSection lock_;
  uint8_t* block_ = nullptr;
  size_t size_ = 0;
};

}  // namespace velzo::common
