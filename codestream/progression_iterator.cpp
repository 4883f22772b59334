/*
 * Yields a tile's packets one at a time by merging, on a heap, one walk for each resolution of a
 * component. A step moves the top walk on by one packet, renews its key and puts it back; the next
 * volume begins only when the heap has run empty. What earlier volumes took is kept in the tile
 * itself, as `layersTaken`, so two iterators cannot go through the same tile at once.
 */
#include "codestream/progression_iterator.h"

namespace velzo::j2k::enc::common {

void ProgressionIterator::beginTile(const CommonSettings& settings,
                                    CodestreamStructure::Tile& tile) {
  settings_ = &settings;
  tile_ = &tile;
  nextVolume_ = 0;
  walks_.clear();
  for (auto& resolution : tile.resolutions) resolution.layersTaken = 0;
  findNextVolume();
}

void ProgressionIterator::advance() {
  // There must be a current packet. The heap moves its walk to the back, where the key can change
  // without upsetting the rest.
  std::ranges::pop_heap(walks_, comesLater);
  if (Walk& walk = walks_.back(); step(walk)) {
    walk.key = sortKey(walk.packet);
    std::ranges::push_heap(walks_, comesLater);
  } else {
    walks_.truncate(walks_.size() - 1);
    findNextVolume();
  }
}

void ProgressionIterator::findNextVolume() {
  // A volume may have nothing left to give, so the search goes on until one starts a walk.
  const auto& volumes = settings_->data().progressionOrderVolumes;
  while (walks_.empty() && nextVolume_ < volumes.size()) beginVolume(volumes[nextVolume_++]);
}

void ProgressionIterator::beginVolume(const ProgressionOrderVolume& volume) {
  order_ = volume.progressionOrder;
  layerEnd_ = std::min(volume.layerEnd, settings_->data().layerCount);
  for (auto& resolution : tile_->resolutions) {
    if (!volume.covers(resolution.component, resolution.geometry.resolution())) continue;
    if (resolution.layersTaken >= layerEnd_ || resolution.geometry.area().empty()) continue;
    // After a volume that ends at layer 2, one that ends at layer 5 starts here at layer 2 and
    // marks everything below 5 as taken.
    const PacketEntry first{&resolution, 0, std::exchange(resolution.layersTaken, layerEnd_)};
    walks_.append({sortKey(first), first, first.layer});
  }
  std::ranges::make_heap(walks_, comesLater);
}

bool ProgressionIterator::step(Walk& walk) const {
  PacketEntry& packet = walk.packet;
  const uint64_t precinctCount = packet.resolution->geometry.precincts().count();
  if (order_ == ProgressionOrder::LRCP || order_ == ProgressionOrder::RLCP) {
    if (++packet.precinct < precinctCount) return true;
    packet.precinct = 0;
    return ++packet.layer < layerEnd_;
  }
  if (++packet.layer < layerEnd_) return true;
  packet.layer = walk.firstLayer;
  return ++packet.precinct < precinctCount;
}

// The innermost loop is left out: it runs within one walk.
ProgressionIterator::SortKey ProgressionIterator::sortKey(const PacketEntry& packet) const {
  // Each key holds both component and resolution, so walks that differ in either cannot tie.
  const uint64_t component = packet.resolution->component;
  const uint64_t resolution = packet.resolution->geometry.resolution();
  switch (order_) {
    case ProgressionOrder::LRCP:
      return {packet.layer, resolution, component};
    case ProgressionOrder::RLCP:
      return {resolution, packet.layer, component};
    case ProgressionOrder::RPCL:
      return {resolution, position(packet), component};
    case ProgressionOrder::PCRL:
      return {position(packet), component, resolution};
    case ProgressionOrder::CPRL:
      return {component, position(packet), resolution};
  }
  fail(ErrorCode::Unsupported, "Unknown progression is required.");
}

// Where a raster scan of the tile on the reference grid meets the precinct: at its corner, or at
// the tile's edge if the corner lies outside (T.800 B.12.1.3).
uint64_t ProgressionIterator::position(const PacketEntry& packet) const {
  const ResolutionGeometry& geometry = packet.resolution->geometry;
  const Sampling sampling = packet.resolution->sampling;
  const Grid& grid = geometry.precincts();
  const uint64_t x = grid.origin().x + packet.precinct % grid.columns() * grid.cellSize().width;
  const uint64_t y = grid.origin().y + packet.precinct / grid.columns() * grid.cellSize().height;
  // The row fills the upper half, so that comparing two positions follows the raster scan. A
  // corner at y = 100 with sampling 2 and reduction 1 lies at 400 on the reference grid.
  return std::max<uint64_t>(y * sampling.y << geometry.reduction(), tile_->area.y0) << 32 |
         std::max<uint64_t>(x * sampling.x << geometry.reduction(), tile_->area.x0);
}

}  // namespace velzo::j2k::enc::common
