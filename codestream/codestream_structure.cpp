/*
 * Builds an image's tile tree on demand and files each arriving code-block in it. `init` fixes the
 * grid and table sizes; `addCodeblock` then finds tile, resolution and precinct from the block's
 * coordinates, making nodes that don't exist yet. Under a rate limit the block's truncation points
 * join one shared list and its layer ends one shared table, both found through numbers kept in the
 * block. Layer ends must be set before `selectLayer` turns them into the contribution of a packet.
 * `completePacket` and `completeTile` release nodes unless they are retained.
 */
#include "codestream/codestream_structure.h"

#include "codestream/quantization.h"
#include "codestream/rate_budget.h"

namespace velzo::j2k::enc::common {
namespace {

// Rate control keeps every truncation point of the image, and numbers them in 32 bits.
constexpr uint64_t kMaxRateLimitedCodeblocks = UINT32_MAX / kMaxBitPlanes;

// Enough for most images to get by without moving the list.
constexpr uint64_t kExpectedTruncationsPerCodeblock = 10;

// The sum saturates, so a huge grid cannot wrap round to a small count and slip under the limit.
// Checking after each tile ends the walk at the first tile that exceeds it.
uint64_t countCodeblocks(const CommonSettings& settings) {
  uint64_t count = 0;
  for (const Rect tile : tileGrid(settings)) {
    forEachResolution(settings, tile, [&](uint16_t, const ResolutionGeometry& resolution) {
      for (BandType band : resolution.bands()) {
        count = saturatingAdd(count, resolution.codeblocks(band).count());
      }
    });
    if (count > kMaxRateLimitedCodeblocks) {
      fail(ErrorCode::UnsupportedSize, "Rate limits are not supported for images of more than ",
           kMaxRateLimitedCodeblocks, " codeblocks.");
    }
  }
  return count;
}

}  // namespace

// The pools are declared before `tiles_`. Members are destroyed in reverse order, so the nodes are
// gone before the pools they came from.
CodestreamStructure::CodestreamStructure(const HostAllocatorCallbacks& allocator)
    : allocator_(allocator),
      precinctPool_(allocator),
      tilePool_(allocator),
      tiles_(allocator),
      truncationList_(allocator),
      layerTruncations_(allocator) {}

void CodestreamStructure::init(const CommonSettings& settings, bool retainNodes) {
  clear();
  settings_ = &settings;
  layerCount_ = settings.data().layerCount;
  retainNodes_ = retainNodes;
  // Zero without rate limits, which leaves the layer table empty and makes `hasAllCodeblocks`
  // meaningless for such images.
  codeblockTotal_ = settings.hasRateLimits() ? countCodeblocks(settings) : 0;
  tiles_.resize(tileGrid(settings).count());
  // One entry per code-block and layer, block after block: with 3 layers the block of sequence 5
  // owns entries 15 to 17.
  layerTruncations_.resize(codeblockTotal_ * layerCount_);
  resetForReuse();
  truncationList_.reserve(codeblockTotal_ * kExpectedTruncationsPerCodeblock);
}

// Entries of `layerTruncations_` keep their old values until `setLayerEnd` overwrites them.
void CodestreamStructure::resetForReuse() {
  codeblocksReceived_ = 0;
  truncationList_.clear();
  for (const auto& tile : tiles_) {
    if (!tile) continue;
    for (const Resolution& resolution : tile->resolutions) {
      for (const auto& precinct : resolution.precincts) {
        if (precinct) precinct->resetForReuse();
      }
    }
  }
}

void CodestreamStructure::clear() noexcept { tiles_.clear(); }

// Asking for a tile after `completeTile` has released it would make a new one without its
// code-blocks.
CodestreamStructure::Tile& CodestreamStructure::tile(uint32_t index) {
  if (!tiles_[index]) tiles_[index] = makeTile(index);
  return *tiles_[index];
}

CodestreamStructure::TilePool::Node CodestreamStructure::makeTile(uint32_t index) {
  Tile tile{tileGrid(*settings_)[index], Vector<Resolution>(allocator_)};
  tile.resolutions.reserve(size_t{settings_->getComponentCount()} *
                           settings_->getResolutionCount());
  // The order of this walk matters: `addCodeblock` computes the index of a resolution from its
  // component and level instead of searching for it.
  forEachResolution(*settings_, tile.area, [&](uint16_t component, const auto& geometry) {
    tile.resolutions.push_back(
        {.geometry = geometry,
         .component = component,
         .sampling = settings_->getComponentSampling(component),
         .isRateLimited = selectRateVolume(*settings_, component, geometry.resolution()) != 0,
         .precincts = Vector<PrecinctPool::Node>(allocator_)});
  });
  return tilePool_.allocate(std::move(tile));
}

Precinct& CodestreamStructure::precinct(Resolution& resolution, uint64_t index) {
  // The list gets its full length on first access, but holds only empty nodes; each precinct is
  // made when it is first asked for.
  if (resolution.precincts.empty()) {
    const uint64_t count = resolution.geometry.precincts().count();
    if (count > UINT32_MAX) {
      fail(ErrorCode::UnsupportedSize, "Resolution with ", count, " precincts is not supported.");
    }
    resolution.precincts.resize(count);
  }
  PrecinctPool::Node& node = resolution.precincts[index];
  if (!node) node = precinctPool_.allocate(allocator_, resolution.geometry, index);
  return *node;
}

const Codeblock& CodestreamStructure::addCodeblock(const CodedBlock& coded) {
  checkBitPlanes(coded.magnitudeBitPlanes, coded.bitPlanes);
  // With 6 resolutions per component, resolution 1 of component 2 is entry 2 * 6 + 1 = 13.
  const size_t index = size_t{coded.component} * settings_->getResolutionCount() + coded.resolution;
  Resolution& resolution = tile(coded.tile).resolutions[index];
  Codeblock& block = precinct(resolution, resolution.geometry.precinctAt(coded.position))
                         .receive(coded.band, coded.position);

  // Overwrites the whole node, so nothing of a previous image survives in it. The sequence must be
  // set before any layer end, as `layerIndex` depends on it. Blocks without passes are counted
  // too, or `hasAllCodeblocks` would never become true.
  block = {.zeroBitPlanes = static_cast<uint8_t>(coded.magnitudeBitPlanes - coded.bitPlanes),
           .sequence = static_cast<uint32_t>(codeblocksReceived_++)};
  if (coded.truncations.empty()) return block;

  if (resolution.isRateLimited) {
    addTruncations(block, coded);
  } else {
    block.end = coded.truncations.back();
  }
  if (coded.data) {
    block.data = Ref(coded.data);
    // A plain pointer into the shared bytes, valid because `block.data` holds a reference to them.
    block.bytes = coded.data->data() + coded.dataOffset;
  }
  return block;
}

void CodestreamStructure::addTruncations(Codeblock& block, const CodedBlock& coded) {
  // A device's layers come from its kernels: a slip there fails the image instead of reaching past
  // the points or taking back passes of an earlier layer.
  for (uint16_t layer = 0; layer < coded.layerEnds.size(); ++layer) {
    const uint8_t end = coded.layerEnds[layer];
    // Equal neighbours are allowed: ends 2, 2 give a second layer that adds nothing, while 3, 2
    // fail.
    if (end > coded.truncations.size() || (layer && end < coded.layerEnds[layer - 1])) {
      fail(ErrorCode::InvalidState, "Device rate control ended layer ", layer,
           " of a code-block at truncation point ", end, " of ", coded.truncations.size(), ".");
    }
  }
  // A device need not deliver the bytes beyond its last layer.
  const auto points =
      coded.layerEnds.empty() ? coded.truncations : coded.truncations.first(coded.layerEnds.back());
  // An index and not a pointer, because the list may move as it grows. If it holds 40 points, a
  // block with 5 gets 40 to 44.
  block.firstTruncation = static_cast<uint32_t>(truncationList_.size());
  block.truncationCount = static_cast<uint8_t>(points.size());
  truncationList_.resize(truncationList_.size() + points.size());
  std::ranges::copy(points, truncationList_.data() + block.firstTruncation);

  // Has to follow the copy, since `setLayerEnd` reads the points back from the list. Under host
  // rate control `layerEnds` is empty and the loop does nothing.
  for (uint16_t layer = 0; layer < coded.layerEnds.size(); ++layer) {
    setLayerEnd(block, layer, coded.layerEnds[layer]);
  }
}

void CodestreamStructure::setLayerEnd(Codeblock& block, uint16_t layer, uint8_t truncationCount) {
  layerTruncations_[layerIndex(block, layer)] = truncationCount;
  const TruncationRecord point =
      truncationCount ? truncations(block)[truncationCount - 1] : TruncationRecord{};
  // Layer 0 starts afresh; a later layer counts only if it adds passes. Ends of 2, 2 and 5 points,
  // with passes rising from point to point, leave `lastLayer` at 0, 0 and then 2, so it names the
  // first layer that reaches the final end.
  if (layer == 0 || point.passCount > block.end.passCount) {
    block.end = point;
    block.lastLayer = layer;
  }
}

void CodestreamStructure::selectLayer(Precinct& precinct, uint16_t layer) const {
  for (Codeblock& block : precinct.codeblocks()) {
    if (layer == 0) block.rewind();
    // Tested before the table is read: blocks outside rate control have no entries of their own
    // there. What is selected is the total up to this layer, not the increase over the one before.
    if (layer >= block.lastLayer) {
      block.next = block.codeword().whole();
    } else if (const uint8_t count = layerTruncations_[layerIndex(block, layer)]) {
      block.next = block.codeword().upTo(truncations(block)[count - 1]);
    } else {
      block.next = {};
    }
  }
}

void CodestreamStructure::completePacket(Resolution& resolution, uint64_t precinct,
                                         uint16_t layer) {
  // With 3 layers the precinct goes after layer 2, so references to it end here.
  if (!retainNodes_ && layer + 1 == layerCount_) resolution.precincts[precinct].reset();
}

void CodestreamStructure::completeTile(uint32_t index) {
  if (!retainNodes_) tiles_[index].reset();
}

}  // namespace velzo::j2k::enc::common
