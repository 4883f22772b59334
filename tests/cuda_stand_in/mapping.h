// Pages of their own, with one on either side that nothing may touch.
#pragma once

#include <sys/mman.h>

#include "tests/cuda_stand_in/fault.h"

namespace velzo::test::cuda_stand_in {

inline constexpr size_t kPageSize = 4096;

// The size is a multiple of the page's.
inline uint8_t* mapBetweenGuards(size_t size) {
  void* mapping = mmap(nullptr, size + 2 * kPageSize, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) fault("out of address space");
  uint8_t* pages = static_cast<uint8_t*>(mapping) + kPageSize;
  if (mprotect(pages, size, PROT_READ | PROT_WRITE) != 0) fault("out of host memory");
  return pages;
}

inline void unmapWithGuards(uint8_t* pages, size_t size) {
  munmap(pages - kPageSize, size + 2 * kPageSize);
}

}  // namespace velzo::test::cuda_stand_in
