// All that an image needs only while it is encoded, kept from one image to the next.
#pragma once

#include "codestream/flusher.h"
#include "engine/image_task.h"
#include "engine/output_buffer.h"

namespace velzo::j2k::enc::common {

struct FlusherSlot {
  explicit FlusherSlot(const HostAllocatorCallbacks& allocator)
      : flusher(allocator), taskRecords(allocator), extraChunks(allocator) {}

  Flusher flusher;
  NamedBuffer<ImageTask> taskRecords;
  OutputChunks extraChunks;
};

}  // namespace velzo::j2k::enc::common
