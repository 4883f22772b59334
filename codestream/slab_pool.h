// Many small nodes of one type, served from slabs that are kept until the pool goes.
#pragma once

#include <array>

#include "common/memory/allocator.h"

namespace velzo::j2k::enc::common {

// Not thread-safe. The pool outlives its nodes.
template <class T, size_t kNodesPerSlab>
class SlabPool {
 public:
  struct Releaser {
    SlabPool* pool = nullptr;

    void operator()(T* node) const noexcept {
      node->~T();
      // The storage is the first member of its slot, so both share one address.
      pool->pushFree(reinterpret_cast<Slot*>(node));
    }
  };
  using Node = std::unique_ptr<T, Releaser>;

  explicit SlabPool(const HostAllocatorCallbacks& allocator) : slabs_(allocator) {}
  // The releaser of every node points back at the pool, so the pool must stay where it is.
  SlabPool(const SlabPool&) = delete;
  SlabPool& operator=(const SlabPool&) = delete;

  template <class... Arguments>
  Node allocate(Arguments&&... arguments) {
    if (!firstFree_) addSlab();
    T* node = new (firstFree_->storage) T(std::forward<Arguments>(arguments)...);
    // Unlinked only once the constructor is done: if that throws, the slot is still free.
    firstFree_ = firstFree_->nextFree;
    return Node(node, {this});
  }

 private:
  struct Slot {
    alignas(T) std::byte storage[sizeof(T)];
    Slot* nextFree;
  };
  using Slab = std::array<Slot, kNodesPerSlab>;

  void addSlab() {
    slabs_.push_back(makeOwned<Slab>(slabs_.get_allocator().callbacks));
    Slab& slab = *slabs_.back();
    // Pushed from last to first, so that a fresh slab is served in ascending order: of three
    // slots, 2, 1 and 0 are pushed, and slot 0 goes out first.
    for (size_t index = kNodesPerSlab; index-- > 0;) pushFree(&slab[index]);
  }

  void pushFree(Slot* slot) noexcept { slot->nextFree = std::exchange(firstFree_, slot); }

  Vector<Owned<Slab>> slabs_;
  Slot* firstFree_ = nullptr;
};

}  // namespace velzo::j2k::enc::common
