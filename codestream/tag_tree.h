// The inclusion and zero bit-plane tag trees of one band in one packet (T.800 B.10.2).
//
// Nothing is carried from packet to packet. Every packet codes its trees, so all a decoder knows
// beforehand is which nodes earlier layers included, and that follows from the leaves.
#pragma once

#include <array>

#include "common/memory/named_buffer.h"
#include "common/rect.h"

namespace velzo::j2k::enc::common {

// When a code-block first contributes, seen from the packet at hand.
enum class Inclusion : uint8_t { Earlier, Now, Later };

class TagTree {
 public:
  explicit TagTree(const HostAllocatorCallbacks& allocator) : nodes_(allocator) {}

  // Starts a tree of at least one leaf. Every leaf is set before the first is encoded.
  void reset(Size leaves) {
    size_t nodeCount = 0;
    rootLevel_ = 0;
    for (Size size = leaves;; size = {ceilDiv(size.width, 2), ceilDiv(size.height, 2)}) {
      levels_[rootLevel_] = {nodeCount, size.width};
      nodeCount += size_t{size.width} * size.height;
      if (size == Size{1, 1}) break;
      ++rootLevel_;
    }
    nodes_.assign(nodeCount, {});
  }

  void setLeaf(Point leaf, Inclusion inclusion, uint8_t zeroBitPlanes) {
    for (uint32_t level = 0; level <= rootLevel_; ++level) {
      Node& node = ancestor(leaf, level);
      node.inclusion = std::min(node.inclusion, inclusion);
      node.zeroBitPlanes = std::min(node.zeroBitPlanes, zeroBitPlanes);
    }
  }

  // For a leaf that no earlier layer included. Returns whether it took a bit to rule the leaf out.
  template <class Sink>
  bool encodeInclusion(Sink& sink, Point leaf) {
    for (uint32_t level = rootLevel_ + 1; level-- > 0;) {
      Node& node = ancestor(leaf, level);
      const bool isNews = !std::exchange(node.inclusionSent, true);
      if (node.inclusion == Inclusion::Later) {
        if (isNews) sink.putBit(false);
        return isNews;
      }
      sink.putBitsIf(isNews && node.inclusion == Inclusion::Now, 1, 1);
    }
    return false;
  }

  // For a leaf that this packet includes.
  template <class Sink>
  void encodeZeroBitplanes(Sink& sink, Point leaf) {
    uint32_t known = 0;
    for (uint32_t level = rootLevel_ + 1; level-- > 0;) {
      Node& node = ancestor(leaf, level);
      const bool isNews = !std::exchange(node.zeroBitPlanesSent, true);
      sink.putBitsIf(isNews && node.inclusion == Inclusion::Now, 1, node.zeroBitPlanes - known + 1);
      known = node.zeroBitPlanes;
    }
  }

 private:
  // The values are the least of the leaves below.
  struct Node {
    Inclusion inclusion = Inclusion::Later;
    uint8_t zeroBitPlanes = UINT8_MAX;
    bool inclusionSent = false;
    bool zeroBitPlanesSent = false;
  };

  struct Level {
    size_t firstNode = 0;
    size_t width = 0;
  };

  static constexpr size_t kMaxLevels = 16;  // A precinct's side is at most 2^15.

  Node& ancestor(Point leaf, uint32_t level) {
    return nodes_[levels_[level].firstNode + (leaf.y >> level) * levels_[level].width +
                  (leaf.x >> level)];
  }

  NamedBuffer<Node> nodes_;
  std::array<Level, kMaxLevels> levels_;  // From the leaves up.
  uint32_t rootLevel_ = 0;
};

}  // namespace velzo::j2k::enc::common
