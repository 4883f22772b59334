// An application's allocator that counts, and can refuse one chosen allocation, or every one from
// it on until told to stop.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "velzo_j2k_enc.h"

namespace velzo::test {

struct CountingAllocator {
  static constexpr int64_t kNever = -1;

  // Hands out odd addresses: the library may not count on any alignment.
  static int allocate(void* self, size_t size, void** block) {
    auto& allocator = *static_cast<CountingAllocator*>(self);
    const int64_t request = allocator.requests++;
    const int64_t refused = allocator.refusedRequest;
    if (refused != kNever &&
        (request == refused || (request > refused && allocator.refusesLater))) {
      return 1;
    }
    auto* memory = static_cast<char*>(std::malloc(size + 1));
    if (!memory) return 1;
    ++allocator.liveBlocks;
    allocator.liveBytes += malloc_usable_size(memory);
    allocator.grantedBytes += size;
    *block = memory + 1;
    return 0;
  }

  static void deallocate(void* self, void* block) {
    auto& allocator = *static_cast<CountingAllocator*>(self);
    char* memory = static_cast<char*>(block) - 1;
    --allocator.liveBlocks;
    allocator.liveBytes -= malloc_usable_size(memory);
    std::free(memory);
  }

  std::atomic<int64_t> requests = 0;
  std::atomic<int64_t> liveBlocks = 0;
  std::atomic<uint64_t> grantedBytes = 0;  // Freed or not.
  std::atomic<int64_t> liveBytes = 0;
  std::atomic<int64_t> refusedRequest = kNever;  // Counted from 0.
  std::atomic<bool> refusesLater = false;        // Every request after that one as well.

  void stopRefusing() { refusedRequest = kNever; }
};

}  // namespace velzo::test
