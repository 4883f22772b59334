/*
 * Maps system thread ids to small numbers in one shared registry. Known threads need only the
 * shared lock; a first request takes the exclusive one.
 */
#include "common/thread/thread_number.h"

#include <unistd.h>

#include <map>

#include "common/immortal.h"
#include "common/thread/drain_lock.h"

namespace velzo::common::thread {
namespace {

struct Registry {
  DrainLock lock;
  std::map<pid_t, int32_t> numbers;
  int32_t lastNumber = 0;
  bool released = false;
};

}  // namespace

int32_t getCurrentThreadNumber() noexcept {
  Registry& registry = immortal<Registry>();
  const pid_t id = gettid();
  {
    ScopedSharedLock lock(registry.lock);
    if (auto found = registry.numbers.find(id); found != registry.numbers.end()) {
      return found->second;
    }
  }
  ScopedExclusiveLock lock(registry.lock);
  // No second lookup is needed: a thread registers only its own id, so nobody else can have added
  // it between the locks.
  if (registry.released) return 0;
  try {
    registry.numbers.emplace(id, registry.lastNumber + 1);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Advanced only after the insertion succeeded, so a failed allocation uses up no number.
  return ++registry.lastNumber;
}

void releaseThreadNumbers() noexcept {
  Registry& registry = immortal<Registry>();
  ScopedExclusiveLock lock(registry.lock);
  registry.numbers.clear();
  registry.released = true;
}

}  // namespace velzo::common::thread
