// The precincts of one component and resolution, over all tiles. No rate limit tells them apart, so
// they share a slope threshold in every layer.
#pragma once

#include <optional>

#include "codestream/codestream_structure.h"
#include "codestream/packet_encoder.h"
#include "codestream/rate_bins.h"

namespace velzo::j2k::enc::common {

// A truncation point that rate control may give up.
struct UnloadingCandidate {
  SlopeRank rank = 0;
  uint64_t bytes = 0;
};

class RateGroup {
 public:
  RateGroup(const HostAllocatorCallbacks& allocator, CodestreamStructure& structure,
            PacketEncoder& packets)
      : structure_(structure), packets_(packets), members_(allocator) {}

  void beginImage();
  void addTruncations(std::span<const TruncationRecord> points) { bins_.add(points); }
  void addPrecinct(Precinct& precinct, uint32_t firstCodeblockNumber);
  void finishCollecting() { bins_.accumulate(); }

  // Layers are allocated in order from here: any number of selections, then `applyLayer`.
  void beginAllocation();
  void select(SlopeRank limit);
  void applyLayer();

  // The size of the packets up to a layer, if the selection is the last to add anything. It counts
  // on every code-block going on after a layer that is not the image's last.
  uint64_t selectedBytes(uint32_t layer) const;
  // Never more than a threshold at the lower edge of this bin would cost.
  uint64_t leastBytes(uint32_t bin) const;
  // Of the points that no layer has taken yet, those in a range of ranks.
  void appendCandidates(SlopeRank begin, SlopeRank end,
                        NamedBuffer<UnloadingCandidate>& candidates) const;

  // Measures the packets as they will be written.
  void measureLayers();
  uint64_t measuredBytes(uint32_t layer) const { return measuredBytes_[layer]; }
  bool hasDataIn(uint32_t layer) const { return firstLayerWithData_ <= layer; }

  uint64_t headerEstimate = 0;
  SlopeRank threshold = kTakeEverything;  // The lowest that a volume of this layer has needed.

 private:
  struct Member {
    Precinct* precinct = nullptr;
    uint32_t firstCodeblockNumber = 0;
  };

  struct Selection {
    SlopeRank threshold = kTakeNothing;
    uint64_t headerBytes = 0;
    uint64_t idleBytes = 0;
    uint64_t bodyBytes = 0;  // Those of the earlier layers included.
  };

  void selectCodeblock(Codeblock& block, uint32_t number, SlopeRank limit) const;
  bool isLastLayer() const { return layer_ + 1 == structure_.layerCount(); }
  uint64_t markerBytes() const;

  CodestreamStructure& structure_;
  PacketEncoder& packets_;
  NamedBuffer<Member> members_;

  uint16_t layer_ = 0;
  uint32_t binsTaken_ = 0;           // Whole, by the earlier layers.
  uint64_t carriedHeaderBytes_ = 0;  // Of the earlier layers.
  std::optional<Selection> selection_;

  // By layer. Validation leaves none without a volume, so there are no more layers than volumes.
  std::array<uint64_t, kMaxRateVolumes> measuredBytes_{};
  uint32_t firstLayerWithData_ = 0;

  HostRateBins bins_;
};

}  // namespace velzo::j2k::enc::common
