#include "cpu/codeblock_batch.h"

#include "cpu/tier1/truncation_hull.h"

namespace velzo::j2k::enc::cpu {

CodeblockBatch::CodeblockBatch(const HostAllocatorCallbacks& allocator)
    : bands_(allocator, "bands"),
      codeblocks_(allocator, "codeblocks"),
      truncations_(allocator, "truncations"),
      codeBytes_(allocator) {}

void CodeblockBatch::reset(uint32_t tile) {
  tile_ = tile;
  bands_.clear();
  codeblocks_.clear();
  truncations_.clear();
  truncationCount_ = 0;
}

void CodeblockBatch::addBand(const Band& band, const Grid& codeblocks, uint64_t volumeMask) {
  const uint32_t pointsPerBlock = maxTruncationPoints(band.magnitudeBitPlanes);
  if (truncationCount_ + codeblocks.count() * pointsPerBlock > UINT32_MAX) {
    fail(ErrorCode::UnsupportedSize, "Tile is too wide for the CPU encoder.");
  }
  const auto bandIndex = static_cast<uint32_t>(bands_.size());
  bands_.append(band);
  codeblocks_.reserve(codeblocks_.size() + codeblocks.count());
  for (const Rect area : codeblocks) {
    const auto firstTruncation = static_cast<uint32_t>(truncationCount_);
    codeblocks_.append(
        {{.area = area, .volumeMask = volumeMask, .firstTruncation = firstTruncation}, bandIndex});
    truncationCount_ += pointsPerBlock;
  }
}

void CodeblockBatch::reserveResults(uint32_t groupCount) {
  truncations_.resize(truncationCount_);
  codeBytes_.resize(groupCount);
}

void CodeblockBatch::trim(const CounterTable& counterTable) {
  for (Entry& entry : codeblocks_) trimTruncationPoints(entry.block, truncations(), counterTable);
}

CodedBlock CodeblockBatch::block(uint32_t index) {
  const auto& [coded, bandIndex, group] = codeblocks_[index];
  const Band& band = bands_[bandIndex];
  size_t count = 0;
  for (const auto& point :
       std::span(truncations() + coded.firstTruncation, coded.truncationCount)) {
    if (point.passCount == 0) continue;
    records_[count++] = {.slope = point.slope,
                         .mqState = point.mqState,
                         .length = point.length - point.terminationBytes,
                         .passCount = point.passCount,
                         .terminationBytes = point.terminationBytes};
  }
  return {.tile = tile_,
          .component = band.component,
          .resolution = band.resolution,
          .band = band.orientation,
          .position = coded.area.origin(),
          .magnitudeBitPlanes = band.magnitudeBitPlanes,
          .bitPlanes = coded.bitPlanes,
          .data = codeBytes_[group].get(),
          .dataOffset = coded.outputOffset,
          .truncations = {records_.data(), count}};
}

}  // namespace velzo::j2k::enc::cpu
