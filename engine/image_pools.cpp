/*
 * Builds and empties the pools; the constructor and destructor stand here because FlusherSlot,
 * only declared in the header, needs its full definition, which engine/flusher_slot.h is included
 * for.
 */
#include "engine/image_pools.h"

#include "engine/flusher_slot.h"

namespace velzo::j2k::enc::common {

ImagePools::ImagePools(const HostAllocatorCallbacks& allocator)
    : allocators{allocator},
      inputSamples("input samples", allocator),
      outputCodestream("output codestream", allocator),
      flushers("flusher", allocator) {}

ImagePools::~ImagePools() = default;

void ImagePools::clear() {
  inputSamples.clear(/*strict=*/true);
  outputCodestream.clear(/*strict=*/false);
  flushers.clear(/*strict=*/true);
}

}  // namespace velzo::j2k::enc::common
