// A growable array of plain records over a HostBuffer, which a device can then copy directly.
#pragma once

#include "common/memory/host_buffer.h"

namespace velzo::j2k::enc::device {

template <class T>
class HostTypedBuffer {
 public:
  explicit HostTypedBuffer(Owned<HostBuffer> storage) : storage_(std::move(storage)) {}

  // No copy to or from the array may be under way when it grows.
  void reserve(size_t count) {
    if (count <= capacity_) return;
    const size_t capacity = grownCapacity(capacity_, count);
    storage_->resize(saturatingMul(capacity, sizeof(T)));
    data_ = static_cast<T*>(storage_->getData());
    capacity_ = capacity;
  }

  // New elements hold no particular values.
  void resize(size_t count) {
    reserve(count);
    size_ = count;
  }

  T& append(const T& value) {
    resize(size_ + 1);
    return data_[size_ - 1] = value;
  }

  void clear() { size_ = 0; }

  T& operator[](size_t index) { return data_[index]; }
  const T& operator[](size_t index) const { return data_[index]; }
  T* data() const { return data_; }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  size_t bytes() const { return size_ * sizeof(T); }
  bool empty() const { return size_ == 0; }

 private:
  Owned<HostBuffer> storage_;
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace velzo::j2k::enc::device
