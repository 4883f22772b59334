/*
 * Turns the volumes, precincts and code-blocks of a batch into the records of the device rate
 * controller. The size functions count what those records will take. finalizeRateControl() runs
 * one ImageRecords for each image under device rate control: addComponent() writes precincts,
 * completes code-blocks and fills a census, from which addVolumes() sizes the volumes. Counting
 * and writing share forEachLimitedResolution(), so that they agree on which resolutions take part.
 * The volumes are linked after they are sorted, since a link is an index into the sorted list.
 */
#include "device/rate_control_records.h"

#include <bit>
#include <tuple>

#include "codestream/rate_budget.h"

namespace velzo::j2k::enc::device {
namespace {

constexpr uint32_t kMaxGpuLayers = 124;
constexpr uint32_t kMaxGpuComponents = 32;  // The bits of a mask.

// Beyond a code-block's terminated codeword, in one layer: 16 header bits for the passes, 30 for
// the length and 48 in the tag trees, with stuffing, and 4 bytes of overlap.
constexpr uint32_t kMostBlockOverheadBytes = 17;

template <class Visit>
void forEachLimitedResolution(const CommonSettings& settings, const TileComponent& component,
                              Visit&& visit) {
  for (uint8_t resolution = 0; resolution < settings.getResolutionCount(); ++resolution) {
    if (selectRateVolume(settings, component.component, resolution) == 0) continue;
    visit(ResolutionGeometry(settings, component.area, resolution));
  }
}

bool isInFirstLayer(const CommonSettings& settings, uint16_t component, uint8_t resolution) {
  return std::ranges::any_of(settings.data().rateControlVolumes, [&](const auto& volume) {
    return volume.layer == 0 && volume.covers(component, resolution);
  });
}

// A layer is closed by a volume over the whole image, which also leaves the later layers their
// room. Only the first can be without one.
bool firstLayerIsWhole(const CommonSettings& settings) {
  // The test expects a mask without bits beyond the image's resolutions: with 6 of them, 0x3f
  // passes and ~0u, with its 32 bits, does not.
  return std::ranges::any_of(settings.data().rateControlVolumes, [&](const auto& volume) {
    return volume.layer == 0 && volume.coversAllComponents &&
           std::popcount(volume.effectiveResolutionMask) == settings.getResolutionCount();
  });
}

RateControlVolume wholeImage() {
  return {.rateBytes = UINT64_MAX, .effectiveResolutionMask = ~0u, .coversAllComponents = true};
}

// Volumes overlap if they share both a component and a resolution: components {0} with resolutions
// {0, 1} meet components {0, 1} with resolution {1} at component 0, resolution 1.
bool overlap(const RateControlState& a, const RateControlState& b) {
  return (a.componentMask & b.componentMask) && (a.resolutionMask & b.resolutionMask);
}

// A grid without cells can still have columns or rows, so the count decides.
uint32_t longerSide(const Grid& grid) {
  return grid.count() == 0 ? 0 : std::max(grid.columns(), grid.rows());
}

// Interleaves the bits, the column's at the even places: column 3 and row 1 give 3 from bit 0 and
// 4 from bit 1, so 7.
uint32_t mortonCode(uint32_t column, uint32_t row) {
  uint32_t code = 0;
  for (uint32_t bit = 0; (column | row) >> bit != 0; ++bit) {
    code |= ((column >> bit & 1) | (row >> bit & 1) << 1) << 2 * bit;
  }
  return code;
}

// Writes the records of one image.
class ImageRecords {
 public:
  // The image takes its rate bins behind those of the images before, one set for each component
  // and resolution: after a first image of 3 components and 6 resolutions, the next starts at 18.
  ImageRecords(PhaseSlot& slot, const ImageWork& image, uint32_t firstRank)
      : slot_(slot),
        settings_(image.settings()),
        image_(static_cast<uint32_t>(image.start.images)),
        firstRateBins_(slot.rateBinsCount),
        nextRank_(firstRank) {
    slot.rateBinsCount += settings_.getComponentCount() * settings_.getResolutionCount();
  }

  // Ranks follow tier 2's numbers of the code-blocks (HostRateControl::setup): tile by tile and
  // component by component, the order in which an image hands out its tasks, then by resolution,
  // precinct, band and row.
  void addComponent(const TileComponent& component) {
    // The code-blocks follow each other by resolution.
    Codeblock* block = slot_.codeblocks.data() + component.firstCodeblock;
    const Codeblock* const end = block + component.codeblockCount;
    auto bandOfBlock = [&]() -> const HostBand& {
      return component.plan.bands()[block->band - component.firstBand];
    };
    forEachLimitedResolution(settings_, component, [&](const ResolutionGeometry& geometry) {
      const size_t firstPrecinct = slot_.precincts.size();
      slot_.precinctRanks.resize(geometry.precincts().count());
      for (uint64_t index = 0; index < geometry.precincts().count(); ++index) {
        addPrecinct(component.component, geometry, index);
      }
      // Blocks of resolutions without a limit are passed over and get no rate-control fields. If
      // only resolution 2 is limited, its visit skips the blocks of 0 and 1 and stops at the first
      // of 3.
      for (; block != end && bandOfBlock().resolution <= geometry.resolution(); ++block) {
        if (bandOfBlock().resolution < geometry.resolution()) continue;
        placeBlock(*block, bandOfBlock(), geometry, firstPrecinct);
      }
    });
  }

  // Where the next image's ranks begin.
  uint32_t endRank() const { return nextRank_; }

  // Must follow the addComponent() calls, as addVolume() reads their census. The added volume goes
  // in before that of layer 1, since a level is derived from the volumes already there.
  void addVolumes() {
    const size_t first = slot_.states.size();
    for (const RateControlVolume& volume : settings_.data().rateControlVolumes) {
      if (volume.layer == 1 && !firstLayerIsWhole(settings_)) addVolume(wholeImage(), first);
      addVolume(volume, first);
    }
  }

 private:
  // Of one component and resolution.
  struct Census {
    uint64_t truncationPoints = 0;
    uint64_t mostOverheadBytes = 0;
  };

  // Not the levels of the settings, which leave no room for wholeImage().
  void addVolume(const RateControlVolume& volume, size_t firstOfImage) {
    RateControlState state{};
    Census census;
    for (uint16_t component = 0; component < settings_.getComponentCount(); ++component) {
      for (uint8_t resolution = 0; resolution < settings_.getResolutionCount(); ++resolution) {
        if (!volume.covers(component, resolution)) continue;
        // The shift relies on the limit of 32 components in suitsGpuRateControl(), as does the
        // size of census_.
        state.componentMask |= 1u << component;
        state.resolutionMask |= 1u << resolution;
        census.truncationPoints += census_[binsIndex(component, resolution)].truncationPoints;
        census.mostOverheadBytes += census_[binsIndex(component, resolution)].mostOverheadBytes;
      }
    }
    state.budget = computeVolumeBudget(settings_, volume);
    // What is left for the codewords if the overhead is at its largest, or zero if that exceeds
    // the safe budget.
    state.bodyBudget =
        saturatingSub(computeSafeVolumeBudget(settings_, volume), census.mostOverheadBytes);
    state.layer = volume.layer;
    state.lastLayer = settings_.data().layerCount - 1;
    state.image = image_;
    // A power of two that holds the volume's truncation points: 5000 take 8192 entries, unless
    // kMinSortEntries asks for more.
    state.sortEntries = std::bit_ceil(std::max<uint64_t>(census.truncationPoints, kMinSortEntries));
    state.firstRateBins = firstRateBins_;
    state.componentCount = settings_.getComponentCount();
    state.resolutionCount = settings_.getResolutionCount();
    state.outermost = true;

    // A volume lies one level above the highest earlier one that it overlaps. If a layer has a
    // volume for resolution 0, one for resolution 1 and then one for both, over the same
    // components, they get levels 0, 0 and 1, and the first two cease to be outermost.
    for (RateControlState& earlier : std::span(slot_.states).subspan(firstOfImage)) {
      if (!overlap(earlier, state)) continue;
      state.level = std::max(state.level, earlier.level + 1);
      if (earlier.layer == state.layer) earlier.outermost = false;
    }
    slot_.states.append(state);
  }

  uint32_t binsIndex(uint16_t component, uint8_t resolution) const {
    return component * settings_.getResolutionCount() + resolution;
  }

  void addPrecinct(uint16_t component, const ResolutionGeometry& geometry, uint64_t index) {
    // The size is this precinct's own index as long as it has not been appended.
    const uint64_t scratchOffset = slot_.precincts.size() * kPrecinctScratchWords;
    Precinct& precinct = slot_.precincts.append({});
    precinct.bandCount = static_cast<uint8_t>(geometry.bands().size());
    PrecinctRanks& ranks = slot_.precinctRanks[index];
    for (BandType type : geometry.bands()) {
      const Grid blocks = geometry.codeblocks(type, index);
      const uint32_t side = longerSide(blocks);
      // One level for each halving, rounded up, until a single node is left: side 5 gives 5, 3, 2
      // and 1, so 4 levels, and side 1 gives 1.
      precinct.tagTreeLevels[indexInResolution(type)] =
          side == 0 ? 0 : std::bit_width(side - 1) + 1;
      precinct.codeblockOrigins[indexInResolution(type)] = {blocks.origin().x, blocks.origin().y};
      ranks[indexInResolution(type)] = {nextRank_, blocks.columns()};
      nextRank_ += static_cast<uint32_t>(blocks.count());
    }
    precinct.resolution = geometry.resolution();
    precinct.skipsFirstLayer = !isInFirstLayer(settings_, component, geometry.resolution());
    precinct.component = component;
    precinct.image = image_;
    precinct.scratchOffset = scratchOffset;
    precinct.rateBins = firstRateBins_ + binsIndex(component, geometry.resolution());
    ++census_[precinct.rateBins - firstRateBins_].mostOverheadBytes;
  }

  void placeBlock(Codeblock& block, const HostBand& band, const ResolutionGeometry& geometry,
                  size_t firstPrecinct) {
    const Point position{band.codeblocks.area().x0 + block.x0,
                         band.codeblocks.area().y0 + block.y0};
    block.layerMode = kLayerModeTable;
    block.precinct = static_cast<uint32_t>(firstPrecinct + geometry.precinctAt(position));

    const Precinct& precinct = slot_.precincts[block.precinct];
    const GridOrigin origin = precinct.codeblockOrigins[indexInResolution(band.type)];
    const uint32_t column = (position.x - origin.x) / geometry.codeblockSize().width;
    const uint32_t row = (position.y - origin.y) / geometry.codeblockSize().height;
    block.orderKey = static_cast<uint16_t>(mortonCode(column, row) +
                                           kOrderKeysPerBand * indexInResolution(band.type));
    const BandRanks& ranks =
        slot_.precinctRanks[block.precinct - firstPrecinct][indexInResolution(band.type)];
    // With a first rank of 40 and 4 columns, the block in row 2, column 1 has rank 49.
    block.rank = ranks.first + row * ranks.columns + column;

    // The block gets a byte for each layer of the image with the most layers in the batch, even if
    // its own image has fewer.
    block.layerTableOffset = slot_.layerTable.size();
    slot_.layerTable.resize(block.layerTableOffset + slot_.sizes.rateControl.layers);
    Census& census = census_[precinct.rateBins - firstRateBins_];
    census.truncationPoints += block.magnitudeBitPlanes;
    // The bits come to 94. A byte after 0xFF holds 7 bits and cannot be 0xFF itself, so two bytes
    // hold at least 15 bits: that makes 13 bytes, and 17 with the overlap.
    census.mostOverheadBytes += kMostBlockOverheadBytes;
  }

  PhaseSlot& slot_;
  const CommonSettings& settings_;
  uint32_t image_;
  uint32_t firstRateBins_;
  uint32_t nextRank_;
  std::array<Census, kMaxGpuComponents * kMaxResolutions> census_{};
};

// The volumes of one level are handled together, each in its own section of the sort scratch.
void sortStates(std::span<RateControlState> states) {
  std::sort(states.begin(), states.end(), [](const auto& a, const auto& b) {
    return std::tie(a.level, a.layer, a.image, a.componentMask, a.resolutionMask) <
           std::tie(b.level, b.layer, b.image, b.componentMask, b.resolutionMask);
  });
  // The first volume of a level keeps offset 0, so the levels reuse the same scratch in turn.
  // Within a level, entries of 1024, 2048 and 512 give offsets 0, 1024 and 3072.
  for (size_t index = 1; index < states.size(); ++index) {
    const RateControlState& previous = states[index - 1];
    if (states[index].level != previous.level) continue;
    states[index].sortOffset = static_cast<uint32_t>(previous.sortOffset + previous.sortEntries);
  }
}

// Once they are sorted, a layer's outermost volume is its last, and the next layer has only one.
void linkLayers(std::span<RateControlState> states) {
  for (auto state = states.begin(); state != states.end(); ++state) {
    if (!state->outermost || state->layer == state->lastLayer) continue;
    // The search passes over volumes of other images that the sort has put in between.
    const auto next =
        std::ranges::find(state + 1, states.end(), state->image, &RateControlState::image);
    state->nextLayerVolume = static_cast<uint32_t>(next - states.begin());
  }
}

}  // namespace

bool suitsGpuRateControl(const CommonSettings& settings) {
  return settings.hasRateLimits() && settings.data().layerCount <= kMaxGpuLayers &&
         settings.getComponentCount() <= kMaxGpuComponents;
}

bool precinctsSuitGpuRateControl(const CommonSettings& settings, const TileComponent& component) {
  bool suit = true;
  forEachLimitedResolution(settings, component, [&](const ResolutionGeometry& geometry) {
    for (uint64_t index = 0; suit && index < geometry.precincts().count(); ++index) {
      for (BandType type : geometry.bands()) {
        suit &= longerSide(geometry.codeblocks(type, index)) <= kMaxPrecinctBlocksPerSide;
      }
    }
  });
  return suit;
}

void addRateControlSizes(RateControlSizes& sizes, const CommonSettings& settings) {
  sizes.states += settings.data().rateControlVolumes.size();
  // Allows for the volume that addVolumes() puts before layer 1; without it the count of states
  // would be one too low.
  if (settings.data().layerCount > 1 && !firstLayerIsWhole(settings)) ++sizes.states;
  sizes.rateBins += settings.getComponentCount() * settings.getResolutionCount();
  sizes.layers = std::max(sizes.layers, settings.data().layerCount);
}

void addRateControlSizes(RateControlSizes& sizes, const CommonSettings& settings,
                         const TileComponent& component) {
  forEachLimitedResolution(settings, component, [&](const ResolutionGeometry& geometry) {
    sizes.precincts += geometry.precincts().count();
    for (BandType type : geometry.bands()) sizes.codeblocks += geometry.codeblocks(type).count();
  });
}

void finalizeRateControl(PhaseSlot& slot) {
  uint32_t rankedBlocks = 0;
  for (ImageWork& image : slot.images) {
    // The budgets are for the whole image, so one with 3 of its 4 tasks in this batch is taken off
    // device rate control and gets no records here.
    image.gpuRateControl &= slot.hasAllTasks(image);
    if (!image.gpuRateControl) continue;

    ImageRecords records(slot, image, rankedBlocks);
    for (const TaskWork& task : slot.tasksOf(image)) {
      for (const TileComponent& component : slot.componentsOf(task)) {
        records.addComponent(component);
      }
    }
    records.addVolumes();
    // Ranks run on from image to image, so that no two ranked blocks of the batch share one.
    rankedBlocks = records.endRank();
  }
  sortStates(slot.states);
  linkLayers(slot.states);
}

}  // namespace velzo::j2k::enc::device
