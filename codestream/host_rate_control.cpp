#include "codestream/host_rate_control.h"

#include "codestream/rate_budget.h"

namespace velzo::j2k::enc::common {
namespace {

// The components that no mask can name count as one.
constexpr uint16_t kMaxComponentGroups = kMaskedComponents + 1;

// Beyond any codestream, and far from overflowing.
constexpr uint64_t kMaxBudget = uint64_t{1} << 60;

// The search ends when no more than this share of a budget is unused, or after so many probes.
constexpr int64_t kSlackDivisor = 1024;
constexpr int kMaxNarrowingProbes = 8;

}  // namespace

HostRateControl::HostRateControl(const HostAllocatorCallbacks& allocator,
                                 CodestreamStructure& structure)
    : structure_(structure),
      packets_(allocator),
      groups_(allocator),
      volumes_(allocator, "RC rate control volumes"),
      candidates_(allocator, "RC tmpUnloadingBytesArray") {}

void HostRateControl::initBins() {
  const CommonSettings& settings = structure_.settings();
  componentCount_ = std::min(settings.getComponentCount(), kMaxComponentGroups);
  resolutionCount_ = settings.getResolutionCount();
  const size_t count = size_t{componentCount_} * resolutionCount_;
  groups_.reserve(count);
  while (groups_.size() < count) groups_.emplace_back(volumes_.allocator(), structure_, packets_);
  for (RateGroup& each : groups_) each.beginImage();
}

RateGroup& HostRateControl::group(uint16_t component, uint8_t resolution) {
  return groups_[std::min<uint32_t>(component, componentCount_ - 1) * resolutionCount_ +
                 resolution];
}

template <class Visit>
void HostRateControl::forEachGroup(const RateVolumeState& state, Visit visit) {
  for (uint16_t component = 0; component < componentCount_; ++component) {
    for (uint8_t resolution = 0; resolution < resolutionCount_; ++resolution) {
      if (state.volume->covers(component, resolution)) visit(group(component, resolution));
    }
  }
}

void HostRateControl::allocateAllVolumes() {
  setup();
  allocateLayers();
}

void HostRateControl::checkDeviceLayers(const Logger& logger) {
  setup();
  if (!holdBackExcess()) return;
  logger.debug("Device rate control exceeded a limit, the layers are trimmed on the host.");
  for (RateVolumeState& state : volumes_) state.margin = 0;
  allocateLayers();
}

void HostRateControl::setup() {
  const CommonSettings& settings = structure_.settings();
  volumes_.clear();
  for (const RateControlVolume& volume : settings.data().rateControlVolumes) {
    const uint64_t budget = volumePacketBytes(settings, volume);
    volumes_.append({&volume, static_cast<int64_t>(std::min(budget, kMaxBudget))});
  }

  uint32_t codeblockNumber = 0;
  for (uint32_t tile = 0; tile < structure_.tileCount(); ++tile) {
    for (auto& resolution : structure_.tile(tile).resolutions) {
      if (!resolution.isRateLimited) continue;
      RateGroup& owner = group(resolution.component, resolution.geometry.resolution());
      for (uint64_t index = 0; index < resolution.geometry.precincts().count(); ++index) {
        Precinct& precinct = structure_.precinct(resolution, index);
        owner.addPrecinct(precinct, codeblockNumber);
        codeblockNumber += static_cast<uint32_t>(precinct.codeblocks().size());
      }
    }
  }
  for (RateGroup& each : groups_) each.finishCollecting();
}

// A single layer is counted exactly. With more, a codeword's end is not known until the last, and
// it shortens earlier contributions; now and then that makes a packet header longer.
void HostRateControl::allocateLayers() {
  const uint16_t layerCount = structure_.layerCount();
  do {
    for (RateGroup& each : groups_) each.beginAllocation();
    for (uint16_t layer = 0; layer < layerCount; ++layer) allocateLayer(layer);
  } while (layerCount > 1 && holdBackExcess());
}

// Whether a volume is exceeded although it has data to give up.
bool HostRateControl::holdBackExcess() {
  for (RateGroup& each : groups_) each.measureLayers();
  bool isExceeded = false;
  for (RateVolumeState& state : volumes_) {
    int64_t excess = -state.budget;
    bool hasData = false;
    forEachGroup(state, [&](const RateGroup& each) {
      excess += static_cast<int64_t>(each.measuredBytes(state.volume->layer));
      hasData |= each.hasDataIn(state.volume->layer);
    });
    if (excess <= 0 || !hasData) continue;
    state.margin = 2 * state.margin + excess;
    isExceeded = true;
  }
  return isExceeded;
}

// Most inner limits are met once the outermost is, so a volume is fitted only when it has proved to
// bind. The volumes of later layers take part too: their packets take room even if left empty.
void HostRateControl::allocateLayer(uint16_t layer) {
  for (RateVolumeState& state : volumes_) {
    state.isBinding =
        state.volume->layer == layer && state.volume->enclosingIndex == kNoEnclosingVolume;
  }
  allocateBindingVolumes(layer);
  while (RateVolumeState* state = outermostExceeded(layer)) {
    if (state->isBinding) {
      // Exceeded again: a shorter body has brought a longer header.
      allocateVolume(*state);
    } else {
      state->isBinding = true;
      allocateBindingVolumes(layer);
    }
  }
  for (RateGroup& each : groups_) each.applyLayer();
}

// Inner volumes first, so that what they give up goes to the rest of the volume around them. What
// only later layers cover waits for them.
void HostRateControl::allocateBindingVolumes(uint16_t layer) {
  for (RateGroup& each : groups_) each.threshold = kTakeNothing;
  for (const RateVolumeState& state : volumes_) {
    if (state.volume->layer != layer) continue;
    forEachGroup(state, [](RateGroup& each) { each.threshold = kTakeEverything; });
  }
  for (const RateVolumeState& state : volumes_) {
    if (state.isBinding) allocateVolume(state);
  }
}

HostRateControl::RateVolumeState* HostRateControl::outermostExceeded(uint16_t layer) {
  for (size_t index = volumes_.size(); index-- > 0 && volumes_[index].volume->layer >= layer;) {
    RateVolumeState& state = volumes_[index];
    bool canShrink = false;
    forEachGroup(state,
                 [&](const RateGroup& each) { canShrink |= each.threshold != kTakeNothing; });
    if (canShrink && excessAt(state, kTakeEverything) > 0) return &state;
  }
  return nullptr;
}

void HostRateControl::allocateVolume(const RateVolumeState& state) {
  const uint32_t upperBin = firstBinOver(state, state.budget - state.margin);
  SlopeRank threshold = HostRateBins::thresholdBelow(upperBin);
  if (const int64_t excess = excessAt(state, threshold); excess > 0) {
    threshold = unload(state, upperBin, excess);
  }
  forEachGroup(state,
               [&](RateGroup& each) { each.threshold = std::min(each.threshold, threshold); });
}

int64_t HostRateControl::excessAt(const RateVolumeState& state, SlopeRank threshold) {
  int64_t excess = state.margin - state.budget;
  forEachGroup(state, [&](RateGroup& each) {
    each.select(std::min(each.threshold, threshold));
    excess += static_cast<int64_t>(each.selectedBytes(state.volume->layer));
  });
  return excess;
}

// The lowest bin below which the volume is certain to hold more bytes, or the number of bins.
uint32_t HostRateControl::firstBinOver(const RateVolumeState& state, int64_t bytes) {
  uint32_t low = 0;
  uint32_t high = HostRateBins::kCount;
  while (low < high) {
    const uint32_t middle = (low + high) / 2;
    uint64_t least = 0;
    forEachGroup(state, [&](const RateGroup& each) { least += each.leastBytes(middle); });
    if (static_cast<int64_t>(least) > bytes) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

// Gives up the dearest points below a bin until the volume fits, and returns the threshold.
SlopeRank HostRateControl::unload(const RateVolumeState& state, uint32_t upperBin, int64_t excess) {
  uint64_t headerEstimate = 0;
  forEachGroup(state, [&](const RateGroup& each) { headerEstimate += each.headerEstimate; });
  const int64_t workingBudget = state.budget - state.margin - static_cast<int64_t>(headerEstimate);
  uint32_t lowerBin = saturatingSub(firstBinOver(state, workingBudget), 1);
  collectCandidates(state, lowerBin, upperBin);

  // The estimate only says how many candidates to list at first: more are fetched when needed. A
  // probe that still does not fit doubles the step, so that few are needed even if headers grow.
  Probe over{0, excess};
  for (uint64_t boldness = 1;; boldness *= 2) {
    const uint64_t wanted = bytesOfCandidates(over.unloaded) + over.excess * boldness;
    while (bytesOfCandidates(candidates_.size()) < wanted && lowerBin > 0) {
      lowerBin = saturatingSub(lowerBin, upperBin - lowerBin);
      collectCandidates(state, lowerBin, upperBin);
    }
    if (over.unloaded == candidates_.size()) return kTakeNothing;

    const Probe next = probe(state, candidatesWorth(wanted));
    if (next.excess <= 0) return candidates_[narrow(state, over, next).unloaded - 1].rank;
    over = next;
  }
}

void HostRateControl::collectCandidates(const RateVolumeState& state, uint32_t lowerBin,
                                        uint32_t upperBin) {
  candidates_.clear();
  forEachGroup(state, [&](const RateGroup& each) {
    each.appendCandidates(HostRateBins::thresholdBelow(lowerBin),
                          std::min(each.threshold, HostRateBins::thresholdBelow(upperBin)),
                          candidates_);
  });
  std::ranges::sort(candidates_, std::greater(), &UnloadingCandidate::rank);
  uint64_t sum = 0;
  for (UnloadingCandidate& candidate : candidates_) candidate.bytes = sum += candidate.bytes;
}

uint64_t HostRateControl::bytesOfCandidates(size_t count) const {
  return count ? candidates_[count - 1].bytes : 0;
}

// The fewest that hold so many bytes, or all.
size_t HostRateControl::candidatesWorth(uint64_t bytes) const {
  const auto* last = std::ranges::lower_bound(candidates_, bytes, {}, &UnloadingCandidate::bytes);
  return std::min<size_t>(last - candidates_.begin() + 1, candidates_.size());
}

HostRateControl::Probe HostRateControl::probe(const RateVolumeState& state, size_t unloaded) {
  return {unloaded, excessAt(state, candidates_[unloaded - 1].rank)};
}

// Unloading saves header bytes too, and so overshoots. Between two probes the size is nearly linear
// in the bytes given up.
HostRateControl::Probe HostRateControl::narrow(const RateVolumeState& state, Probe over,
                                               Probe under) {
  for (int count = 0; count < kMaxNarrowingProbes; ++count) {
    if (under.unloaded == over.unloaded + 1 || -under.excess <= state.budget / kSlackDivisor) break;
    const uint64_t from = bytesOfCandidates(over.unloaded);
    const auto span = static_cast<double>(bytesOfCandidates(under.unloaded) - from);
    const double share =
        static_cast<double>(over.excess) / static_cast<double>(over.excess - under.excess);
    const size_t guess = candidatesWorth(from + static_cast<uint64_t>(share * span));
    const Probe next = probe(state, std::clamp(guess, over.unloaded + 1, under.unloaded - 1));
    (next.excess > 0 ? over : under) = next;
  }
  return under;
}

}  // namespace velzo::j2k::enc::common
