// A named list of fixed capacity, stored inline.
#pragma once

#include <array>

#include "common/memory/named_buffer.h"

namespace velzo::common {

// All N items exist from construction on, so T needs a default constructor. Elements past count_
// are not destroyed by clear or remove; they keep their last value until push overwrites them.
template <class T, size_t N>
class StaticArray {
 public:
  explicit StaticArray(const char* name) : name_(name) {}
  StaticArray(const StaticArray& other) { *this = other; }

  // Copies only the elements in use.
  StaticArray& operator=(const StaticArray& other) {
    if (this == &other) return *this;
    std::copy(other.begin(), other.end(), begin());
    count_ = other.count_;
    name_ = other.name_;
    return *this;
  }

  // Taken by value, so an element of this array can be pushed again. The new item is moved into
  // place.
  T& push(T value) {
    if (full()) fail(ErrorCode::InvalidState, "Maximum number of ", name_, " exceeded.");
    return items_[count_++] = std::move(value);
  }

  // The span covers only the elements in use. With five of them, remove(1, 2) moves items 3 and 4
  // to 1 and 2 and leaves a count of 3.
  void remove(size_t index, size_t count) { count_ = removeItems<T>(*this, index, count, name_); }
  void clear() { count_ = 0; }

  T& operator[](size_t index) { return items_[index]; }
  const T& operator[](size_t index) const { return items_[index]; }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  T* begin() { return data(); }
  const T* begin() const { return data(); }
  T* end() { return data() + count_; }
  const T* end() const { return data() + count_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == N; }

 private:
  std::array<T, N> items_{};
  size_t count_ = 0;
  const char* name_;
};

}  // namespace velzo::common
