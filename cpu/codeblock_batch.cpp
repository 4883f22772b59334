/*
 * Gathers coded blocks with their truncation points and codewords, and presents them one at a time
 * as records for tier 2. Blocks refer to their points by index, so the point storage can grow
 * without breaking them. Codewords start in the coder's output buffer; keepCodewords must move
 * them to shared memory before that buffer is reused, and append then shares that memory between
 * batches.
 */
#include "cpu/codeblock_batch.h"

#include "cpu/tier1/truncation_hull.h"

namespace velzo::j2k::enc::cpu {

CodeblockBatch::CodeblockBatch(const HostAllocatorCallbacks& allocator)
    : codeblocks_(allocator, "codeblocks"),
      truncations_(allocator, "truncations"),
      codeBytes_(allocator) {}

void CodeblockBatch::reserve(size_t blocks, uint32_t magnitudeBitPlanes) {
  codeblocks_.reserve(blocks);
  truncations_.reserve(blocks * maxTruncationPoints(magnitudeBitPlanes));
}

void CodeblockBatch::clear() {
  codeblocks_.clear();
  truncations_.clear();
  codeBytes_.clear();
}

uint32_t CodeblockBatch::addTruncations(uint32_t count) {
  const size_t first = truncations_.size();
  // Blocks store the index of their first point in 32 bits, so a larger total could not be
  // addressed.
  if (first + count > UINT32_MAX) {
    fail(ErrorCode::UnsupportedSize, "Image has too many code-blocks for fast mode.");
  }
  truncations_.resize(first + count);
  return static_cast<uint32_t>(first);
}

CpuCodeblock& CodeblockBatch::addCodeblock(const Band& band, const Rect& area,
                                           uint64_t volumeMask) {
  const uint32_t first = addTruncations(maxTruncationPoints(band.magnitudeBitPlanes));
  return codeblocks_
      .append({{.area = area, .volumeMask = volumeMask, .firstTruncation = first}, band})
      .block;
}

size_t CodeblockBatch::codewordBytes() const {
  size_t size = 0;
  for (const Entry& entry : codeblocks_) size += entry.block.usedBytes;
  return size;
}

void CodeblockBatch::keepCodewords(const uint8_t* output, Ref<SharedBytes> codeBytes,
                                   uint64_t offset) {
  uint8_t* const target = codeBytes->data();
  for (Entry& entry : codeblocks_) {
    CpuCodeblock& block = entry.block;
    std::copy_n(output + block.outputOffset, block.usedBytes, target + offset);
    // The old offset is the source of the copy above, so it is replaced only now. From offset 100,
    // blocks of 30 and 50 bytes land at 100 and 130, and the next would start at 180.
    block.outputOffset = std::exchange(offset, offset + block.usedBytes);
    // This pointer does not own the bytes; the reference stored in codeBytes_ below keeps them
    // alive.
    entry.codeBytes = codeBytes.get();
  }
  codeBytes_.push_back(std::move(codeBytes));
}

void CodeblockBatch::append(const CodeblockBatch& other) {
  codeBytes_.insert(codeBytes_.end(), other.codeBytes_.begin(), other.codeBytes_.end());
  // Each entry is copied, so the other batch stays as it is. It must be a different batch, because
  // growing this one's storage could move the points being read. Only the points in use are taken,
  // not the room reserved for the worst case.
  for (Entry entry : other.codeblocks_) {
    const CpuTruncationPoint* points = &other.truncations_[entry.block.firstTruncation];
    entry.block.firstTruncation = addTruncations(entry.block.truncationCount);
    std::copy_n(points, entry.block.truncationCount, truncations() + entry.block.firstTruncation);
    codeblocks_.append(entry);
  }
}

void CodeblockBatch::computeHulls() {
  for (Entry& entry : codeblocks_) {
    if (entry.block.volumeMask) computeTruncationHull(entry.block, truncations());
  }
}

void CodeblockBatch::trim(const CounterTable& counterTable) {
  for (Entry& entry : codeblocks_) trimTruncationPoints(entry.block, truncations(), counterTable);
}

CodedBlock CodeblockBatch::block(uint32_t index) {
  const auto& [coded, band, codeBytes] = codeblocks_[index];
  size_t count = 0;
  for (const auto& point :
       std::span(truncations() + coded.firstTruncation, coded.truncationCount)) {
    // Points without passes are left out, so the records are packed and count may be below
    // truncationCount. A length of 40 with 3 termination bytes is passed on as 37 and 3.
    if (point.passCount == 0) continue;
    records_[count++] = {.slope = point.slope,
                         .mqState = point.mqState,
                         .length = point.length - point.terminationBytes,
                         .passCount = point.passCount,
                         .terminationBytes = point.terminationBytes};
  }
  return {.tile = band.tile,
          .component = band.component,
          .resolution = band.resolution,
          .band = band.orientation,
          .position = coded.area.origin(),
          .magnitudeBitPlanes = band.magnitudeBitPlanes,
          .bitPlanes = coded.bitPlanes,
          .data = codeBytes,
          .dataOffset = coded.outputOffset,
          .truncations = {records_.data(), count}};
}

}  // namespace velzo::j2k::enc::cpu
