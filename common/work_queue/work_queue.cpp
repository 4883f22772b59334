// The three ways of claiming the current work's parts, and the choice between them.
#include <array>

#include "common/error.h"
#include "common/thread/atomic128.h"
#include "common/work_queue/heap_work_queue.h"

namespace velzo::common::work_queue {
namespace {

// The lock-free queues keep the current work in one word: its owner (a pointer or a slot number, 0
// for none), its next claim, and a tag that every change advances so that a stale exchange fails.
template <class Word, int kTagBits>
struct CurrentWord {
  static constexpr int kClaimBits = 16;
  static constexpr uint32_t kMaxClaims = 1u << kClaimBits;

  uint64_t owner() const { return static_cast<uint64_t>(bits >> (kTagBits + kClaimBits)); }
  uint32_t nextClaim() const { return static_cast<uint32_t>(bits >> kTagBits) % kMaxClaims; }

  Word replacedBy(uint64_t newOwner, uint32_t newClaim) const {
    const Word tag = (bits + 1) % (Word{1} << kTagBits);
    return (Word{newOwner} << kClaimBits | newClaim) << kTagBits | tag;
  }
  Word afterClaim() const {
    return nextClaim() == 0 ? replacedBy(0, 0) : replacedBy(owner(), nextClaim() - 1);
  }

  Word bits;
};

// Only this queue lets a more urgent work overtake the current one.
class Cas128WorkQueue final : public HeapWorkQueue {
  using Current = CurrentWord<Word128, 48>;

 public:
  Cas128WorkQueue() : HeapWorkQueue(Current::kMaxClaims) {}

  void push(Work& work) override {
    if (work.partCount == 0) return complete(work);
    HeapWorkQueue::push(work);
  }

 private:
  static Claim claimOf(Current current) {
    return {reinterpret_cast<Work*>(current.owner()), current.nextClaim()};
  }

  std::optional<Claim> claimCurrent() override {
    for (Current current{current_.load()}; current.owner();) {
      if (current_.compareExchange(current.bits, current.afterClaim())) return claimOf(current);
    }
    return std::nullopt;
  }

  bool hasCurrent() override { return Current{current_.load()}.owner() != 0; }

  void setCurrent(Claim highest) override {
    Current current{current_.load()};
    replace(current, highest);
  }

  std::optional<Claim> displaceCurrent(Claim highest) override {
    if (highest.work->priority >= currentPriority_ || !displaceable_) return std::nullopt;
    for (Current current{current_.load()}; current.owner();) {
      if (replace(current, highest)) return claimOf(current);
    }
    return std::nullopt;
  }

  bool replace(Current& current, Claim highest) {
    const WorkPriority priority = highest.work->priority;
    const bool displaceable = highest.work->partCount <= Current::kMaxClaims;
    const auto owner = reinterpret_cast<uintptr_t>(highest.work);
    if (!current_.compareExchange(current.bits, current.replacedBy(owner, highest.index))) {
      return false;
    }
    currentPriority_ = priority;
    displaceable_ = displaceable;
    return true;
  }

  Atomic128 current_;
  // Copies, under the lock: without a claim on it, the current work may be gone at any moment.
  WorkPriority currentPriority_;
  bool displaceable_ = false;
};

// A pointer does not fit the word, so the current work is named by its slot in a table.
class Cas64WorkQueue final : public HeapWorkQueue {
  using Current = CurrentWord<uint64_t, 40>;

 public:
  Cas64WorkQueue() : HeapWorkQueue(Current::kMaxClaims) {}

 private:
  static constexpr uint32_t kSlotCount = 128;

  std::optional<Claim> claimCurrent() override {
    for (Current current{current_}; current.owner();) {
      std::atomic<Work*>& slot = slots_[current.owner() - 1];
      Work* work = slot;
      if (!current_.compare_exchange_weak(current.bits, current.afterClaim())) continue;
      if (current.nextClaim() == 0) slot = nullptr;
      return Claim{work, current.nextClaim()};
    }
    return std::nullopt;
  }

  bool hasCurrent() override { return Current{current_}.owner() != 0; }

  void setCurrent(Claim highest) override {
    current_ = Current{current_}.replacedBy(assignIndex(highest.work) + 1, highest.index);
  }

  uint32_t assignIndex(Work* work) {
    for (uint32_t tried = 0; tried < kSlotCount; ++tried) {
      const uint32_t index = slotHint_++ % kSlotCount;
      if (slots_[index]) continue;
      slots_[index] = work;
      return index;
    }
    fail(ErrorCode::InvalidState, "Cannot assign index to Work, because all ", kSlotCount,
         " indexes are used.");
  }

  std::array<std::atomic<Work*>, kSlotCount> slots_{};
  std::atomic<uint64_t> current_ = 0;
  uint32_t slotHint_ = 0;  // Guarded by the lock.
};

class LockWorkQueue final : public HeapWorkQueue {
 public:
  LockWorkQueue() : HeapWorkQueue(UINT32_MAX) {}

 private:
  std::optional<Claim> claimCurrent() override {
    ScopedLock lock(lock_);
    const auto claim = current_;
    if (current_ && current_->index-- == 0) current_.reset();
    return claim;
  }

  bool hasCurrent() override { return current_.has_value(); }
  void setCurrent(Claim highest) override { current_ = highest; }

  std::optional<Claim> current_;
};

}  // namespace

Owned<WorkQueue> createWorkQueue(const HostAllocatorCallbacks& allocator,
                                 const CpuFeatures& features) {
  if (features.cmpxchg16b) return makeOwned<Cas128WorkQueue>(allocator);
  if (features.cmpxchg8b) return makeOwned<Cas64WorkQueue>(allocator);
  return makeOwned<LockWorkQueue>(allocator);
}

}  // namespace velzo::common::work_queue
