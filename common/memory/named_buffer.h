// A growable array of plain records that names itself in its errors and can be locked in place.
#pragma once

#include <string.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "common/error.h"
#include "common/memory/allocator.h"

namespace velzo::common {

// Buffers are zero-filled when allocated and wiped when freed. Large working areas, which are
// written before they are read and often touched only in part, opt out of both.
enum class Fill { Zero, None };

// Removes a run of elements from `items` and returns how many are left.
template <class T>
size_t removeItems(std::span<T> items, size_t index, size_t count, const char* name) {
  if (index > items.size() || count > items.size() - index) {
    fail(ErrorCode::InvalidState, "Cannot remove ", count, " items at index ", index, " from ",
         name, " because it contains only ", items.size(), " items.");
  }
  std::move(items.begin() + index + count, items.end(), items.begin() + index);
  return items.size() - count;
}

template <class T, size_t Alignment = alignof(T), Fill kFill = Fill::Zero>
class NamedBuffer {
 public:
  explicit NamedBuffer(const HostAllocatorCallbacks& allocator, const char* name = "unnamed")
      : allocator_(allocator), name_(name) {}
  NamedBuffer(NamedBuffer&& other) noexcept
      : allocator_(other.allocator_),
        name_(other.name_),
        data_(std::exchange(other.data_, nullptr)),
        capacity_(std::exchange(other.capacity_, 0)),
        size_(std::exchange(other.size_, 0)),
        growable_(std::exchange(other.growable_, true)) {}
  ~NamedBuffer() { release(); }

  // Copies the name and the elements; the allocator and the lock stay.
  NamedBuffer& operator=(const NamedBuffer& other) {
    if (this == &other) return *this;
    name_ = other.name_;
    resize(other.size_);
    std::copy(other.begin(), other.end(), data_);
    return *this;
  }

  // A failure changes nothing.
  void reserve(size_t count) {
    if (count > capacity_) grow(count);
  }

  // Elements that come back into use keep what they last held.
  void resize(size_t count) {
    reserve(count);
    size_ = count;
  }

  void assign(size_t count, const T& value) {
    resize(count);
    std::fill_n(data_, count, value);
  }

  // By value: the argument may be one of the elements.
  T& append(T value = {}) {
    reserve(size_ + 1);
    return data_[size_++] = value;
  }

  void truncate(size_t count) {
    if (count > size_) {
      fail(ErrorCode::InvalidState, "Buffer [", name_, "] cannot be truncated from ", size_,
           " to bigger number (", count, ").");
    }
    size_ = count;
  }

  void remove(size_t index, size_t count) { size_ = removeItems<T>(*this, index, count, name_); }

  // Empties and unlocks the buffer, and keeps its memory.
  void clear() {
    size_ = 0;
    growable_ = true;
  }

  // Forbids reallocation, for owners that hand out pointers into the buffer.
  void lock() { growable_ = false; }

  void release() noexcept {
    if (!data_) return;
    if constexpr (kFill == Fill::Zero) explicit_bzero(data_, capacity_ * sizeof(T));
    AlignedHostAllocator::deallocate(allocator_, std::exchange(data_, nullptr));
    capacity_ = size_ = 0;
  }

  T& at(size_t index) { return data_[checked(index)]; }
  const T& at(size_t index) const { return data_[checked(index)]; }
  T& operator[](size_t index) { return data_[index]; }
  const T& operator[](size_t index) const { return data_[index]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  const T* begin() const { return data_; }
  T* end() { return data_ + size_; }
  const T* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  const HostAllocatorCallbacks& allocator() const { return allocator_; }

 private:
  size_t checked(size_t index) const {
    if (index >= size_) {
      fail(ErrorCode::OutOfRange, "Index ", index, " for buffer [", name_, "] of size ", size_,
           " is out of range.");
    }
    return index;
  }

  void grow(size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (data_ && !growable_) {
      fail(ErrorCode::InvalidState, "Buffer [", name_, "] cannot be reallocated from ", capacity_,
           " to ", count, " because it is locked.");
    }
    const size_t capacity = grownCapacity(capacity_, count);

    const size_t bytes = saturatingMul(capacity, sizeof(T));
    const size_t kept = (kFill == Fill::Zero ? capacity_ : size_) * sizeof(T);
    auto* block = static_cast<char*>(AlignedHostAllocator::allocate(allocator_, bytes, Alignment));
    if constexpr (kFill == Fill::Zero) std::memset(block + kept, 0, bytes - kept);
    if (data_) {
      std::memcpy(block, data_, kept);
      AlignedHostAllocator::deallocate(allocator_, data_);
    }
    data_ = reinterpret_cast<T*>(block);
    capacity_ = capacity;
  }

  HostAllocatorCallbacks allocator_;
  const char* name_;
  T* data_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
  bool growable_ = true;
};

// Cache-line aligned and never filled; growing it keeps only the elements in use.
template <class T>
using ScratchBuffer = NamedBuffer<T, kCacheLineAlignment, Fill::None>;

}  // namespace velzo::common
