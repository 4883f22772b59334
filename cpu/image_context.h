// What the tasks of one image share, on whichever CPU encoders they run.
#pragma once

#include "common/memory/pool.h"

namespace velzo::j2k::enc::cpu {

class CpuEncodingImageContext {};

// One for all the CPU encoders of a context. Tier 2 holds coded bytes that belong to its items, so
// it outlives every image's encoding.
class CpuImageContextPool : public Pool<CpuEncodingImageContext> {
 public:
  explicit CpuImageContextPool(const HostAllocatorCallbacks& allocator)
      : Pool("CpuEncodingImageContext", allocator) {}
};

}  // namespace velzo::j2k::enc::cpu
