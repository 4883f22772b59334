// Intrusive reference counting.
#pragma once

#include <atomic>
#include <concepts>
#include <utility>

#include "common/namespaces.h"

namespace velzo::common {

class RefCounted {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  void addRef() const noexcept { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
  void release() const noexcept {
    // fetch_sub returns the count before the drop, so 1 marks the last reference. The
    // acquire-release order makes what other threads wrote before dropping theirs visible to
    // dispose.
    if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const_cast<RefCounted*>(this)->dispose();
    }
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

  // Runs when the last reference goes: destroys the object, or returns it to its pool.
  virtual void dispose() noexcept = 0;

 private:
  // Starts at 0, so the first Ref makes it 1.
  mutable std::atomic<uint32_t> referenceCount_ = 0;
};

// One counted reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* object) noexcept : object_(object) {
    if (object_) object_->addRef();
  }
  Ref(const Ref& other) noexcept : Ref(other.object_) {}
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // A moved Ref<U> lands here too: the conversion adds a reference, and the source drops its own
  // later.
  template <std::derived_from<T> U>
  Ref(const Ref<U>& other) noexcept : Ref(other.get()) {}
  ~Ref() { reset(); }

  // By value: the parameter holds the new reference before the swap and drops the old one as it
  // goes, so assigning a Ref to itself is harmless.
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  void reset() noexcept {
    // Cleared before the release, so dispose finds this Ref already empty if it leads back here.
    if (T* object = std::exchange(object_, nullptr)) object->release();
  }

  T* get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace velzo::common
