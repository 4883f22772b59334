// Rate control on the host: chooses where every layer of every code-block ends (T.800 J.14).
//
// Layer by layer, each volume lowers the slope threshold of what it covers until its packets fit.
// The histograms say where to start, and the real packet headers decide. The result depends on the
// code-blocks alone, not on their order of arrival or on the header estimates.
#pragma once

#include "codestream/rate_group.h"
#include "common/logger.h"

namespace velzo::j2k::enc::common {

class HostRateControl {
 public:
  HostRateControl(const HostAllocatorCallbacks& allocator, CodestreamStructure& structure);

  void initBins();
  RateGroup& group(uint16_t component, uint8_t resolution);

  // One of these, once every code-block has arrived. Layers that a device has chosen are measured,
  // and trimmed if they exceed a limit.
  void allocateAllVolumes();
  void checkDeviceLayers(const Logger& logger);

 private:
  struct RateVolumeState {
    const RateControlVolume* volume = nullptr;
    int64_t budget = 0;  // For its packets.
    int64_t margin = 0;  // Held back, after the real packets have turned out larger than counted.
    bool isBinding = false;
  };

  // The outcome of giving up the first so many candidates.
  struct Probe {
    size_t unloaded = 0;
    int64_t excess = 0;
  };

  template <class Visit>
  void forEachGroup(const RateVolumeState& state, Visit visit);

  void setup();
  void allocateLayers();
  bool holdBackExcess();

  void allocateLayer(uint16_t layer);
  void allocateBindingVolumes(uint16_t layer);
  RateVolumeState* outermostExceeded(uint16_t layer);

  void allocateVolume(const RateVolumeState& state);
  int64_t excessAt(const RateVolumeState& state, SlopeRank threshold);
  uint32_t firstBinOver(const RateVolumeState& state, int64_t bytes);

  SlopeRank unload(const RateVolumeState& state, uint32_t upperBin, int64_t excess);
  void collectCandidates(const RateVolumeState& state, uint32_t lowerBin, uint32_t upperBin);
  uint64_t bytesOfCandidates(size_t count) const;
  size_t candidatesWorth(uint64_t bytes) const;
  Probe probe(const RateVolumeState& state, size_t unloaded);
  Probe narrow(const RateVolumeState& state, Probe over, Probe under);

  CodestreamStructure& structure_;
  PacketEncoder packets_;
  Vector<RateGroup> groups_;  // Component by component; there may be spare ones at the end.
  uint16_t componentCount_ = 0;
  uint8_t resolutionCount_ = 0;
  NamedBuffer<RateVolumeState> volumes_;
  // The dearest first, each with the bytes of those before it added to its own.
  NamedBuffer<UnloadingCandidate> candidates_;
};

}  // namespace velzo::j2k::enc::common
