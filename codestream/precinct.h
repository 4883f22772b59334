// A precinct and its code-blocks, with how far its packets have come.
#pragma once

#include "codestream/codeword.h"
#include "codestream/pass_count_codes.h"

namespace velzo::j2k::enc::common {

struct Codeblock {
  Ref<SharedBytes> data;  // Keeps `bytes` alive until the last layer is written.
  const uint8_t* bytes = nullptr;
  TruncationRecord end;  // Where the codeword is terminated, in `lastLayer`.

  Contribution included;  // By the packets so far.
  Contribution next;      // With the packet at hand.
  uint8_t lblock = kInitialLblock;
  uint8_t zeroBitPlanes = 0;
  uint16_t lastLayer = 0;

  // Only under a rate limit: its place in the structure's lists, and how many of its truncation
  // points `included` and `next` stand for during rate control.
  uint32_t firstTruncation = 0;
  uint32_t sequence = 0;
  uint8_t truncationCount = 0;
  uint8_t includedTruncations = 0;
  uint8_t nextTruncations = 0;

  Codeword codeword() const { return {bytes, end}; }

  uint32_t newPasses() const { return next.passes - included.passes; }
  uint32_t newBytes() const { return saturatingSub(next.bytes, included.bytes); }

  // How far Lblock must grow for the length field to hold the new bytes (T.800 B.10.7.1).
  uint32_t lblockIncrement() const {
    const uint32_t fieldBits = lblock + kPassCountCodes[newPasses()].log2Passes;
    return saturatingSub<uint32_t>(std::bit_width(newBytes()), fieldBits);
  }

  void includeNext() {
    lblock += lblockIncrement();
    included = next;
  }

  // Back to before the first packet.
  void rewind() {
    included = {};
    lblock = kInitialLblock;
  }
};

class Precinct {
 public:
  // The code-blocks of one band, which follow each other in raster order.
  struct BandGrid {
    Point origin;
    Size size;  // In code-blocks.
    uint32_t firstCodeblock = 0;
  };

  Precinct(const HostAllocatorCallbacks& allocator, const ResolutionGeometry& resolution,
           uint64_t index)
      : codeblocks_(allocator), codeblockSize_(resolution.codeblockSize()) {
    uint32_t count = 0;
    for (BandType band : resolution.bands()) {
      const Grid grid = resolution.codeblocks(band, index);
      bandGrids_[bandCount_++] = {grid.origin(), {grid.columns(), grid.rows()}, count};
      count += static_cast<uint32_t>(grid.count());
    }
    codeblocks_.resize(count);
    resetForReuse();
  }

  std::span<const BandGrid> bandGrids() const { return {bandGrids_.data(), bandCount_}; }
  std::span<Codeblock> codeblocks() { return codeblocks_; }
  std::span<const Codeblock> codeblocks() const { return codeblocks_; }

  // The place of a code-block that has just arrived.
  Codeblock& receive(BandType band, Point position) {
    const BandGrid& grid = bandGrids_[indexInResolution(band)];
    const uint32_t column = (position.x - grid.origin.x) / codeblockSize_.width;
    const uint32_t row = (position.y - grid.origin.y) / codeblockSize_.height;
    --pendingCodeblocks_;
    return codeblocks_[grid.firstCodeblock + row * grid.size.width + column];
  }

  bool isPacketReady() const { return pendingCodeblocks_ == 0; }
  void resetForReuse() { pendingCodeblocks_ = codeblocks_.size(); }

 private:
  Vector<Codeblock> codeblocks_;
  std::array<BandGrid, 3> bandGrids_;
  size_t bandCount_ = 0;
  Size codeblockSize_;
  size_t pendingCodeblocks_ = 0;
};

}  // namespace velzo::j2k::enc::common
