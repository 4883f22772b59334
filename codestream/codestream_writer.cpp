/*
 * Puts bytes directly into the blocks of an output source and reports each block as filled once
 * nothing in it is pending. `reset` fetches the first block, the put functions move on whenever
 * one is full, and `fillU32` may complete an earlier block long after writing has left it.
 * `terminate` or `abort` ends the codestream.
 */
#include "codestream/codestream_writer.h"

namespace velzo::j2k::enc::common {

void CodestreamWriter::reset(OutputBufferBlockSource& source) {
  source_ = &source;
  next_ = end_ = nullptr;
  endOffset_ = 0;
  chunks_.clear();
  deferredFields_.clear();
  resetBits();
  acquireChunk();
}

void CodestreamWriter::putBytes(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const size_t count = std::min(bytes.size(), static_cast<size_t>(end_ - next_));
    next_ = std::copy_n(bytes.data(), count, next_);
    bytes = bytes.subspan(count);
    // Moves on as soon as the chunk is full, even if no bytes follow. Between calls there is thus
    // room for at least one byte, which `putByte` relies on.
    if (next_ == end_) moveToNextChunk();
  }
}

FieldId CodestreamWriter::reserveU32() {
  const auto position = static_cast<uint64_t>(next_ - chunks_.back().block.data);
  deferredFields_.append({chunks_.size() - 1, position});
  for (size_t byte = 0; byte < sizeof(uint32_t); ++byte) {
    // Counted before the byte is put, because that byte may fill the chunk and `finishChunk` must
    // then hold it back. With 2 bytes left, the field leaves 2 pending here and 2 in the next
    // chunk.
    ++chunks_.back().pendingCount;
    putByte(0xFF);
  }
  return deferredFields_.size() - 1;
}

void CodestreamWriter::fillU32(FieldId id, uint32_t value) {
  if (id >= deferredFields_.size() || deferredFields_[id].filled) {
    fail(ErrorCode::InvalidArgument,
         "Internal codestream writer error -> trying to define codestream chunk of wrong size or "
         "to redefine already defined chunk !");
  }
  DeferredField& field = deferredFields_[id];
  field.filled = true;
  ChunkRecord* chunk = &chunks_[field.chunkIndex];
  uint64_t position = field.offset;
  for (int shift : {24, 16, 8, 0}) {
    if (position == chunk->block.size) {
      ++chunk;
      position = 0;
    }
    chunk->block.data[position++] = static_cast<uint8_t>(value >> shift);
    dropPending(*chunk);
  }
}

void CodestreamWriter::terminate() {
  // Gives up the mark for being written; whatever is still pending after that is an unfilled
  // field.
  finishChunk();
  if (std::ranges::any_of(chunks_, [](const ChunkRecord& chunk) { return chunk.pendingCount; })) {
    fail(ErrorCode::InvalidState,
         "Encoder codestream writer asked to terminate codestream, but some writes are still "
         "pending.");
  }
  source_->commit(offset());
  source_ = nullptr;
}

void CodestreamWriter::abort() noexcept {
  OutputBufferBlockSource* source = std::exchange(source_, nullptr);
  // The exchange makes a second call do nothing. An `endOffset_` of 0 means that no chunk was ever
  // obtained.
  if (!source || endOffset_ == 0) return;
  try {
    for (const ChunkRecord& chunk : chunks_) {
      if (chunk.pendingCount) source->blockFilled(chunk.block);
    }
    source->commit(offset());
  } catch (...) {
    // The image reports the failure that led here.
  }
}

void CodestreamWriter::acquireChunk() {
  const OutputBlock block = source_->nextBlock();
  if (!block.data) {
    fail(ErrorCode::InvalidArgument,
         "Encoder asked for more space to write codestream, but got NULL pointer as buffer.");
  }
  if (block.size == 0) {
    fail(ErrorCode::InvalidArgument,
         "Encoder asked for more space to write codestream, but size of retrieved buffer is 0.");
  }
  // The initial 1 stands for being written and keeps the chunk from being handed over early.
  chunks_.append({block, 1});
  next_ = block.data;
  end_ = block.data + block.size;
  endOffset_ += block.size;
}

void CodestreamWriter::finishChunk() {
  dropPending(chunks_.back());
  // Only a chunk with unfilled fields keeps its record, so the indices in `deferredFields_` stay
  // valid.
  if (chunks_.back().pendingCount == 0) chunks_.truncate(chunks_.size() - 1);
}

void CodestreamWriter::moveToNextChunk() {
  finishChunk();
  acquireChunk();
}

void CodestreamWriter::dropPending(ChunkRecord& chunk) {
  if (--chunk.pendingCount == 0) source_->blockFilled(chunk.block);
}

}  // namespace velzo::j2k::enc::common
