// Writes a codestream straight into the image's output chunks.
#pragma once

#include "codestream/byte_sink.h"
#include "codestream/output_buffer_block_source.h"
#include "common/memory/named_buffer.h"

namespace velzo::j2k::enc::common {

// After a failure only `abort` and `reset` may be called.
class CodestreamWriter : public ByteSink<CodestreamWriter> {
 public:
  explicit CodestreamWriter(const HostAllocatorCallbacks& allocator)
      : chunks_(allocator), deferredFields_(allocator) {}

  // Starts a codestream and asks for its first chunk.
  void reset(OutputBufferBlockSource& source);

  void putByte(uint8_t byte) {
    *next_++ = byte;
    if (next_ == end_) [[unlikely]]
      moveToNextChunk();
  }
  void putBytes(std::span<const uint8_t> bytes);

  // A chunk is held back until every field in it is filled.
  FieldId reserveU32();
  void fillU32(FieldId id, uint32_t value);

  uint64_t offset() const { return endOffset_ - static_cast<uint64_t>(end_ - next_); }

  // Both hand over the remaining chunks, commit, and let go of the source.
  void terminate();
  void abort() noexcept;
  // Lets go of the source without a word to it.
  void detach() { source_ = nullptr; }

 private:
  struct ChunkRecord {
    OutputBlock block;
    uint64_t pendingCount = 0;  // Its unfilled bytes, and one more while it is being written.
  };

  struct DeferredField {
    size_t chunkIndex = 0;
    uint64_t offset = 0;
    bool filled = false;
  };

  void acquireChunk();
  void finishChunk();
  void moveToNextChunk();
  void dropPending(ChunkRecord& chunk);

  OutputBufferBlockSource* source_ = nullptr;
  uint8_t* next_ = nullptr;
  uint8_t* end_ = nullptr;
  uint64_t endOffset_ = 0;  // Where the current chunk ends in the codestream.
  // The chunks that were held back, then the current one. Only the last is ever removed, so a field
  // that leaves its chunk continues in the next record.
  NamedBuffer<ChunkRecord> chunks_;
  NamedBuffer<DeferredField> deferredFields_;
};

}  // namespace velzo::j2k::enc::common
