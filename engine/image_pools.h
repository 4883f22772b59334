// What the images of a context borrow from it, so that a steady stream allocates nothing.
#pragma once

#include "common/memory/host_buffer.h"
#include "common/memory/pool.h"

namespace velzo::j2k::enc::common {

struct FlusherSlot;

struct ImagePools {
  explicit ImagePools(const HostAllocatorCallbacks& allocator);
  ~ImagePools();

  // Fails if an image still holds an input buffer. Finished images keep their codestreams.
  void clear();

  // Set before the first image is created, from the kinds of encoder that the context has.
  HostAllocators allocators;
  MemoryKind inputKind = MemoryKind::Host;

  Pool<PinnableHostBuffer> inputSamples;
  Pool<PinnableHostBuffer> outputCodestream;
  Pool<FlusherSlot> flushers;
};

}  // namespace velzo::j2k::enc::common
