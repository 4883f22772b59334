// The packets of a tile in the order of its progression volumes (T.800 B.12).
//
// Within one resolution of one component every order is a plain walk over precincts and layers.
// The iterator merges these walks, by the loop variables of the volume's order.
#pragma once

#include "codestream/codestream_structure.h"

namespace velzo::j2k::enc::common {

struct PacketEntry {
  CodestreamStructure::Resolution* resolution = nullptr;
  uint64_t precinct = 0;
  uint16_t layer = 0;
};

class ProgressionIterator {
 public:
  explicit ProgressionIterator(const HostAllocatorCallbacks& allocator) : walks_(allocator) {}

  void beginTile(const CommonSettings& settings, CodestreamStructure::Tile& tile);

  // Null after the tile's last packet.
  const PacketEntry* current() const { return walks_.empty() ? nullptr : &walks_[0].packet; }
  void advance();

 private:
  using SortKey = std::array<uint64_t, 3>;  // The outermost loop first.

  struct Walk {
    SortKey key;
    PacketEntry packet;
    uint16_t firstLayer = 0;  // Earlier volumes have taken the layers below.
  };

  static bool comesLater(const Walk& a, const Walk& b) { return a.key > b.key; }

  void findNextVolume();
  void beginVolume(const ProgressionOrderVolume& volume);
  bool step(Walk& walk) const;
  SortKey sortKey(const PacketEntry& packet) const;
  uint64_t position(const PacketEntry& packet) const;

  const CommonSettings* settings_ = nullptr;
  CodestreamStructure::Tile* tile_ = nullptr;
  size_t nextVolume_ = 0;
  ProgressionOrder order_ = ProgressionOrder::LRCP;
  uint16_t layerEnd_ = 0;
  NamedBuffer<Walk> walks_;  // A heap of the unfinished ones, the next packet's on top.
};

}  // namespace velzo::j2k::enc::common
