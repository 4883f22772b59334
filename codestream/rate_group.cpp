/*
 * Prices the packets of one group of precincts at a slope threshold and settles the choice layer
 * by layer. Between beginAllocation and applyLayer, select can try one limit after another; each
 * trial leaves its choice in the code-blocks themselves, and applyLayer makes the one at the
 * group's own threshold final. Size queries add the headers of applied layers to the current
 * selection.
 */
#include "codestream/rate_group.h"

#include "codestream/rate_budget.h"

namespace velzo::j2k::enc::common {

void RateGroup::beginImage() {
  members_.clear();
  bins_.clear();
  headerEstimate = 0;
}

void RateGroup::addPrecinct(Precinct& precinct, uint32_t firstCodeblockNumber) {
  members_.append({&precinct, firstCodeblockNumber});
}

void RateGroup::beginAllocation() {
  layer_ = 0;
  binsTaken_ = 0;
  carriedHeaderBytes_ = 0;
  selection_.reset();
}

void RateGroup::select(SlopeRank limit) {
  // A result holds for the current layer only, so applyLayer and beginAllocation drop it.
  if (selection_ && selection_->threshold == limit) return;
  Selection selection{limit, markerBytes(), markerBytes()};
  for (auto [precinct, number] : members_) {
    for (Codeblock& block : precinct->codeblocks()) {
      selectCodeblock(block, number++, limit);
      selection.bodyBytes += block.next.bytes;
    }
    const PacketHeaderSize header = packets_.measureHeader(*precinct);
    selection.headerBytes += header.bytes;
    selection.idleBytes += header.idleBytes;
  }
  selection_ = selection;
}

void RateGroup::selectCodeblock(Codeblock& block, uint32_t number, SlopeRank limit) const {
  // Before a first layer is applied there is nothing to keep, so each trial wipes what an earlier
  // allocation left.
  if (layer_ == 0) {
    block.rewind();
    block.includedTruncations = 0;
  }
  const auto points = structure_.truncations(block);
  // What earlier layers took stays taken, whatever the limit. Ranks must rise from point to point:
  // with 10, 20 and 30, a limit of 30 takes two points, as a rank equal to the limit stays out.
  size_t count = block.includedTruncations;
  while (count < points.size() && slopeRank(points[count], number) < limit) ++count;

  if (count == 0) {
    block.next = {};
  } else if (isLastLayer()) {
    block.next = Codeword(block.bytes, points[count - 1]).whole();
  } else {
    // A layer that carries the whole codeword anyway takes all its passes.
    if (continuedLength(points[count - 1]) >= terminatedLength(points.back())) {
      count = points.size();
    }
    block.next = Codeword(block.bytes, points.back()).upTo(points[count - 1]);
  }
  block.nextTruncations = static_cast<uint8_t>(count);
}

void RateGroup::applyLayer() {
  // The code-blocks hold the choice of the latest trial, which may have used another limit.
  select(threshold);
  for (const Member& member : members_) {
    for (Codeblock& block : member.precinct->codeblocks()) {
      structure_.setLayerEnd(block, layer_, block.nextTruncations);
      block.includedTruncations = block.nextTruncations;
      block.includeNext();
    }
  }
  binsTaken_ = std::max(binsTaken_, HostRateBins::binOf(threshold));
  // Bodies are not carried, since the next selection counts them from the first layer again.
  carriedHeaderBytes_ += selection_->headerBytes;
  selection_.reset();
  ++layer_;
}

// Needs a selection and a layer not before the current one. With layer 1 current, layer 3 adds the
// idle bytes twice.
uint64_t RateGroup::selectedBytes(uint32_t layer) const {
  return carriedHeaderBytes_ + selection_->headerBytes + selection_->bodyBytes +
         (layer - layer_) * selection_->idleBytes;
}

uint64_t RateGroup::leastBytes(uint32_t bin) const {
  // With 4 bins taken and the threshold in bin 9, bin 12 counts as 9 and bin 2 as 4.
  const uint32_t end = std::max(binsTaken_, std::min(bin, HostRateBins::binOf(threshold)));
  return carriedHeaderBytes_ + markerBytes() + bins_.bytesBelow(end);
}

void RateGroup::appendCandidates(SlopeRank begin, SlopeRank end,
                                 NamedBuffer<UnloadingCandidate>& candidates) const {
  for (auto [precinct, number] : members_) {
    for (const Codeblock& block : precinct->codeblocks()) {
      const auto points = structure_.truncations(block);
      for (size_t index = block.includedTruncations; index < points.size(); ++index) {
        const SlopeRank rank = slopeRank(points[index], number);
        if (rank >= end) break;
        if (rank >= begin) candidates.append({rank, std::max(addedBytes(points, index), 1u)});
      }
      // Reached after a break too, so the numbers, and with them the ranks, match those in select.
      ++number;
    }
  }
}

void RateGroup::measureLayers() {
  const uint16_t layerCount = structure_.layerCount();
  // Stays at the layer count if no block adds a pass, which makes hasDataIn false for every layer.
  firstLayerWithData_ = layerCount;
  uint64_t bytes = 0;
  for (uint16_t layer = 0; layer < layerCount; ++layer) {
    bytes += markerBytes();
    for (const Member& member : members_) {
      structure_.selectLayer(*member.precinct, layer);
      bytes += packets_.measureHeader(*member.precinct).bytes;
      for (Codeblock& block : member.precinct->codeblocks()) {
        if (block.newPasses() == 0) continue;
        firstLayerWithData_ = std::min<uint32_t>(firstLayerWithData_, layer);
        bytes += block.newBytes();
        block.includeNext();
      }
    }
    measuredBytes_[layer] = bytes;
  }
}

// Of one layer.
uint64_t RateGroup::markerBytes() const {
  return members_.size() * packetMarkerBytes(structure_.settings());
}

}  // namespace velzo::j2k::enc::common
