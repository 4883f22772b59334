// Blocks of host memory, ordinary or page-locked for a device.
#pragma once

#include "common/memory/allocator.h"

namespace velzo::common {

// Where a buffer lives, as a bit set: page-locked memory is host memory too.
enum class MemoryKind : uint8_t {
  None = 0,
  Host = 1,
  CudaPinned = Host | 2,
  OpenClPinned = Host | 4,
  CudaDevice = 8,
  OpenClDevice = 16,
};

constexpr MemoryKind operator|(MemoryKind a, MemoryKind b) {
  return static_cast<MemoryKind>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}

constexpr bool includes(MemoryKind kind, MemoryKind wanted) { return (kind | wanted) == kind; }

// The allocators of a context. The page-locked ones outlive every buffer made from them.
struct HostAllocators {
  HostAllocatorCallbacks host;
  HostAllocatorImpl* cuda = nullptr;
  HostAllocatorImpl* openCl = nullptr;
};

// A cache-line aligned block from the allocator that its kind selects: OpenCL, then CUDA, then
// host.
class PinnableHostBuffer {
 public:
  PinnableHostBuffer(const HostAllocators& allocators, MemoryKind kind);
  PinnableHostBuffer(const PinnableHostBuffer&) = delete;
  PinnableHostBuffer& operator=(const PinnableHostBuffer&) = delete;
  ~PinnableHostBuffer() { release(); }

  // Both replace a block that is too small. `reserve` drops its content, and holds no block after
  // a failure; `resize` keeps the content, and changes nothing on a failure.
  uint8_t* reserve(size_t size);
  uint8_t* resize(size_t size);
  void release() noexcept;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  MemoryKind kind() const { return kind_; }

 private:
  uint8_t* allocate(size_t size);
  void deallocate(uint8_t* block) noexcept;

  HostAllocatorCallbacks host_;
  HostAllocatorImpl* pinned_;  // Null for ordinary memory.
  MemoryKind kind_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Host memory as the device encoders see it.
class HostBuffer {
 public:
  virtual ~HostBuffer() = default;

  virtual size_t size() const = 0;
  // Keeps the content, as far as the new size goes. A buffer need not shrink.
  virtual void resize(size_t size) = 0;
  virtual void* getData() = 0;
  virtual bool isPinned() const = 0;
};

// The base of the backends' page-locked buffers.
class HostPinnedBuffer : public HostBuffer {
 public:
  bool isPinned() const final { return true; }
};

class HostNonPinnedBuffer final : public HostBuffer {
 public:
  explicit HostNonPinnedBuffer(const HostAllocatorCallbacks& allocator = {})
      : block_({allocator}, MemoryKind::Host) {}

  size_t size() const override { return block_.size(); }
  void resize(size_t size) override { block_.resize(size); }
  void* getData() override { return block_.data(); }
  bool isPinned() const override { return false; }

 private:
  PinnableHostBuffer block_;
};

}  // namespace velzo::common
