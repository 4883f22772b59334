// Where a codestream goes: chunks of memory that the image hands out one at a time.
#pragma once

#include "common/namespaces.h"

namespace velzo::j2k::enc::common {

struct OutputBlock {
  uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t handle = 0;  // For the source's own use.
};

// Called under the flusher's lock, on whichever thread is flushing.
class OutputBufferBlockSource {
 public:
  // Asked for as soon as the previous chunk is full. Chunks stay valid until `commit`.
  virtual OutputBlock nextBlock() = 0;
  // No byte of the chunk will change any more. Chunks may complete out of order.
  virtual void blockFilled(const OutputBlock& block) = 0;
  // The codestream, finished or aborted, is the first `length` bytes of the chunks. Not called if
  // there never was a chunk; if it fails, the abort that follows tries once more.
  virtual void commit(uint64_t length) = 0;

 protected:
  ~OutputBufferBlockSource() = default;
};

}  // namespace velzo::j2k::enc::common
