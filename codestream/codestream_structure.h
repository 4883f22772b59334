// The tree of an image's tiles, resolutions, precincts and code-blocks. Nodes are made on first
// use and found by arithmetic alone.
#pragma once

#include "codestream/precinct.h"
#include "codestream/slab_pool.h"

namespace velzo::j2k::enc::common {

class CodestreamStructure {
 public:
  using PrecinctPool = SlabPool<Precinct, 1024>;

  // Of one tile-component.
  struct Resolution {
    ResolutionGeometry geometry;
    uint16_t component = 0;
    Sampling sampling;
    bool isRateLimited = false;
    uint16_t layersTaken = 0;  // By the progression volumes so far.
    Vector<PrecinctPool::Node> precincts;
  };

  struct Tile {
    Rect area;
    Vector<Resolution> resolutions;  // Component by component.
  };

  explicit CodestreamStructure(const HostAllocatorCallbacks& allocator);

  // Without `retainNodes` a node goes as soon as its packets are written; with it the tree can
  // serve the next image of the same settings, after `resetForReuse`.
  void init(const CommonSettings& settings, bool retainNodes);
  void resetForReuse();
  void clear() noexcept;

  const CommonSettings& settings() const { return *settings_; }
  const HostAllocatorCallbacks& allocator() const { return allocator_; }
  uint16_t layerCount() const { return layerCount_; }
  uint32_t tileCount() const { return static_cast<uint32_t>(tiles_.size()); }

  Tile& tile(uint32_t index);
  Precinct& precinct(Resolution& resolution, uint64_t index);

  // Under a rate limit the code-block keeps its truncation points, and its layers are those of
  // `layerEnds` or still to be chosen. Otherwise all of it goes into the first layer.
  const Codeblock& addCodeblock(const CodedBlock& coded);
  // Known only for images with rate limits.
  bool hasAllCodeblocks() const { return codeblocksReceived_ == codeblockTotal_; }

  std::span<const TruncationRecord> truncations(const Codeblock& block) const {
    return {truncationList_.data() + block.firstTruncation, block.truncationCount};
  }
  // Ends a layer after so many truncation points. Layers are set in order.
  void setLayerEnd(Codeblock& block, uint16_t layer, uint8_t truncationCount);
  // Makes a layer's packet the one at hand. Layers are selected in order.
  void selectLayer(Precinct& precinct, uint16_t layer) const;

  void completePacket(Resolution& resolution, uint64_t precinct, uint16_t layer);
  void completeTile(uint32_t index);

 private:
  using TilePool = SlabPool<Tile, 4>;

  TilePool::Node makeTile(uint32_t index);
  void addTruncations(Codeblock& block, const CodedBlock& coded);
  size_t layerIndex(const Codeblock& block, uint16_t layer) const {
    return size_t{block.sequence} * layerCount_ + layer;
  }

  HostAllocatorCallbacks allocator_;
  const CommonSettings* settings_ = nullptr;
  uint16_t layerCount_ = 0;
  bool retainNodes_ = false;
  uint64_t codeblockTotal_ = 0;
  uint64_t codeblocksReceived_ = 0;

  PrecinctPool precinctPool_;
  TilePool tilePool_;
  Vector<TilePool::Node> tiles_;

  // Both in the order in which the code-blocks arrived.
  ScratchBuffer<TruncationRecord> truncationList_;
  ScratchBuffer<uint8_t> layerTruncations_;
};

}  // namespace velzo::j2k::enc::common
