/*
 * Turns the rate limits of the settings into bytes that packets may use. A limit first loses the
 * headers it pays for, then the SOP and EPH markers, and for the safe budget also what later
 * layers need at least to say that they add nothing. These subtractions stop at zero instead of
 * wrapping. A separate check refuses limits too small for headers and empty packets, and the last
 * two functions estimate the packet header bytes of a band's or a resolution's code-blocks.
 */
#include "codestream/rate_budget.h"

#include <cmath>

#include "codestream/main_header.h"
#include "codestream/markers.h"
#include "codestream/packet_encoder.h"
#include "codestream/pass_count_codes.h"
#include "codestream/progression_iterator.h"
#include "codestream/quantization.h"

namespace velzo::j2k::enc::common {
namespace {

// One resolution in which the volume covers all the part's components is enough. A volume over
// components 0 and 1 at resolution 0 alone thus accepts a part with these components and
// resolutions 0 to 5.
bool holdsOnlyComponentsOf(const CommonSettings& settings, const TilePartVolume& part,
                           const RateControlVolume& volume) {
  if (part.layerBegin > volume.layer) return false;
  // A part may name more components than the image has.
  const uint16_t componentEnd = std::min(part.componentEnd, settings.getComponentCount());
  for (uint32_t resolution = part.resolutionBegin; resolution < part.resolutionEnd; ++resolution) {
    uint32_t component = part.componentBegin;
    while (component < componentEnd && volume.covers(component, resolution)) ++component;
    if (component == componentEnd) return true;
  }
  return false;
}

// The packets of one layer.
struct PacketCensus {
  uint64_t count = 0;
  uint64_t idleHeaderBytes = 0;  // At most, if they carry nothing: a bit, and one per code-block.

  void add(const ResolutionGeometry& resolution) {
    count += resolution.precincts().count();
    for (uint64_t precinct = 0; precinct < resolution.precincts().count(); ++precinct) {
      uint64_t bits = 1;
      for (BandType band : resolution.bands()) {
        bits += resolution.codeblocks(band, precinct).count();
      }
      // Rounded up for each precinct, because every packet ends on a whole byte: three bands of 4
      // code-blocks make 13 bits, so 2 bytes.
      idleHeaderBytes += ceilDiv(bits, 8);
    }
  }
};

// The limit that the volume was set with, then those it shares with other masks.
template <class Visit>
void forEachLimit(const RateControlVolume& volume, Visit visit) {
  visit(volume.rateBytes, volume.overhead());
  for (size_t overhead = 0; overhead < kLimitOverheads; ++overhead) {
    const uint64_t limit = volume.sharedLimits[overhead];
    // The largest value means that no limit is shared for this kind of overhead.
    if (limit != UINT64_MAX) visit(limit, static_cast<LimitOverhead>(overhead));
  }
}

PacketCensus countPackets(const CommonSettings& settings, const RateControlVolume& volume) {
  PacketCensus census;
  for (const Rect tile : tileGrid(settings)) {
    forEachResolution(settings, tile, [&](uint16_t component, const ResolutionGeometry& geometry) {
      if (volume.covers(component, geometry.resolution())) census.add(geometry);
    });
  }
  return census;
}

// The volume's packets in its layer and in every layer before it.
uint64_t packetsUpToLayer(const CommonSettings& settings, const RateControlVolume& volume) {
  // Layers count from 0, so 10 packets a layer make 30 up to layer 2.
  return (volume.layer + 1) * countPackets(settings, volume).count;
}

uint64_t overheadBytes(const CommonSettings& settings, const RateControlVolume& volume,
                       LimitOverhead overhead) {
  if (overhead == LimitOverhead::AllHeaders) return computeMainHeaderSize(settings);
  if (overhead == LimitOverhead::None) return 0;
  // Counts a part once for every tile, even where it would get no packet.
  const uint64_t parts = std::ranges::count_if(settings.data().tileParts, [&](const auto& part) {
    return holdsOnlyComponentsOf(settings, part, volume);
  });
  return parts * tileGrid(settings).count() * kTilePartHeaderBytes;
}

// The headers of the tile-parts that a limit on some components pays for, as the tile-part writer
// deals out the packets: a tile-part takes them in progression order for as long as they lie in its
// volume. Only those that hold one of the limit's packets count, and none that holds another
// component's.
uint64_t ownTilePartHeaderBytes(CodestreamStructure& structure, const RateControlVolume& volume) {
  const CommonSettings& settings = structure.settings();
  ProgressionIterator progression(structure.allocator());
  uint64_t bytes = 0;
  for (uint32_t tile = 0; tile < structure.tileCount(); ++tile) {
    // This resets the tile's `layersTaken`, which is why the structure cannot be const.
    progression.beginTile(settings, structure.tile(tile));
    for (const TilePartVolume& part : settings.data().tileParts) {
      bool holdsOne = false;
      for (const PacketEntry* packet; (packet = progression.current()); progression.advance()) {
        const uint32_t component = packet->resolution->component;
        const uint32_t resolution = packet->resolution->geometry.resolution();
        // The packet that does not fit stays current, so the next part starts with it. A part that
        // cannot take it ends up empty.
        if (!part.covers(component, resolution, packet->layer)) break;
        holdsOne |= packet->layer <= volume.layer && volume.covers(component, resolution);
      }
      if (holdsOne && holdsOnlyComponentsOf(settings, part, volume)) bytes += kTilePartHeaderBytes;
    }
  }
  return bytes;
}

}  // namespace

uint64_t selectRateVolume(const CommonSettings& settings, uint16_t component, uint8_t resolution) {
  const auto& volumes = settings.data().rateControlVolumes;
  for (size_t index = 0; index < volumes.size(); ++index) {
    // The first volume that matches wins, and its index becomes a single bit: index 2 gives 4.
    // Zero means that no volume applies.
    if (volumes[index].covers(component, resolution)) return uint64_t{1} << index;
  }
  return 0;
}

uint64_t volumePacketBytes(const CommonSettings& settings, const RateControlVolume& volume) {
  uint64_t bytes = UINT64_MAX;
  forEachLimit(volume, [&](uint64_t limit, LimitOverhead overhead) {
    // Each limit loses its own overhead before they are compared, as the larger one can be the
    // tighter: 1000 with 300 bytes of headers leaves 700, less than 900 with none.
    bytes = std::min(bytes, saturatingSub(limit, overheadBytes(settings, volume, overhead)));
  });
  return bytes;
}

void checkRateLimitsCanBeKept(CodestreamStructure& structure) {
  const CommonSettings& settings = structure.settings();
  const uint64_t emptyPacketBytes = kEmptyPacketHeaderBytes + packetMarkerBytes(settings);
  for (const RateControlVolume& volume : settings.data().rateControlVolumes) {
    const uint64_t packets = packetsUpToLayer(settings, volume);
    forEachLimit(volume, [&](uint64_t limit, LimitOverhead overhead) {
      // The budget counts every tile-part of a component limit, the least only those that take one
      // of its packets.
      const uint64_t headers = overhead == LimitOverhead::OwnTileParts
                                   ? ownTilePartHeaderBytes(structure, volume)
                                   : overheadBytes(settings, volume, overhead);
      // With 100 bytes of headers and 30 packets without markers, the least is 130.
      const uint64_t least = headers + packets * emptyPacketBytes;
      // Leaves only the visitor: the volume's other limits are still checked.
      if (limit >= least) return;
      fail(ErrorCode::Unsupported, "Rate limit (component mask ", volume.effectiveComponentMask,
           " resolution mask ", volume.effectiveResolutionMask, " layer ", volume.layer, " rate ",
           limit, ") cannot be kept: the headers and empty packets alone take ", least, " bytes.");
    });
  }
}

uint32_t packetMarkerBytes(const CommonSettings& settings) {
  return (settings.data().sop ? kSopBytes : 0) + (settings.data().eph ? kMarkerBytes : 0);
}

uint64_t computeVolumeBudget(const CommonSettings& settings, const RateControlVolume& volume) {
  const uint64_t packets = packetsUpToLayer(settings, volume);
  return saturatingSub(volumePacketBytes(settings, volume), packets * packetMarkerBytes(settings));
}

uint64_t computeSafeVolumeBudget(const CommonSettings& settings, const RateControlVolume& volume) {
  uint64_t budget = computeVolumeBudget(settings, volume);
  for (const RateControlVolume& later : settings.data().rateControlVolumes) {
    if (later.layer <= volume.layer) continue;
    // A later limit also pays for the bytes spent up to this layer. If it lies two layers on, has
    // a budget of 1000 and idle headers of 20 bytes a layer, at most 960 may be used by now.
    const uint64_t idle =
        (later.layer - volume.layer) * countPackets(settings, later).idleHeaderBytes;
    budget = std::min(budget, saturatingSub(computeVolumeBudget(settings, later), idle));
  }
  return budget;
}

// Adds up the header bits of one packet in which every code-block appears for the first time with
// all its passes. The codeword bytes themselves are not in the sum; their greatest length only
// sets the width of the length field.
uint64_t estimateBandCodedBytes(uint32_t magnitudeBitPlanes, uint64_t codeblockCount,
                                Size codeblockSize) {
  if (codeblockCount == 0) return 0;
  // The table ends at 164 passes, which allows for up to 55 bit-planes.
  const PassCountCode passes = kPassCountCodes[passCountOf(magnitudeBitPlanes)];
  const uint32_t longest =
      codeblockSize.width * codeblockSize.height * (magnitudeBitPlanes + 1) * 2;
  constexpr float kBitsPerLog = 3.321928f;  // More than a length takes, to err on the high side.
  // For 64 by 64 coefficients and 10 bit-planes, `longest` is 90112 and this gives 37 bits.
  const auto lengthBits =
      static_cast<uint64_t>(std::log(static_cast<float>(longest)) * kBitsPerLog);

  constexpr double kLog4OfFourThirds = 0.20751874963942185;
  // For 16 code-blocks this is the ceiling of 2 - 0.21, so 2, and the tree has 16 + 4 + 1 = 21
  // nodes. The subtraction also keeps a rounding error at an exact power of four from adding a
  // level.
  const double treeLevels =
      std::ceil(std::log(static_cast<double>(codeblockCount)) / std::log(4.0) - kLog4OfFourThirds);
  const auto treeNodes = static_cast<uint64_t>((std::pow(4.0, treeLevels + 1) - 1) / 3);

  // The length field takes `lengthBits`, of which the passes supply `log2Passes` and the initial
  // Lblock 3. The rest is signalled as that many ones and a zero, hence the -2. For 28 passes and
  // 37 bits: 9 + 31 + 37 = 77.
  const uint64_t contributionBits = passes.length - passes.log2Passes + 2 * lengthBits - 2;
  const uint64_t zeroBitPlaneBits = 3 * (magnitudeBitPlanes + 1) * codeblockCount / 4;
  const uint64_t bits = contributionBits * codeblockCount + 2 * treeNodes + 2 + zeroBitPlaneBits;
  // In the example of 16 code-blocks, 1232 + 42 + 2 + 132 = 1408 bits grow to 1501 with stuffing,
  // which gives 187 bytes.
  return ceilDiv(bits * 16 / 15, 8) - 1;  // At worst one bit in 16 is stuffed.
}

uint64_t estimateResolutionCodestreamBytes(const CommonSettings& settings, uint16_t component,
                                           const ResolutionGeometry& resolution) {
  uint64_t bytes = 0;
  for (BandType band : resolution.bands()) {
    const uint32_t bitPlanes =
        computeBandQuantization(settings, component, resolution.resolution(), band)
            .magnitudeBitPlanes;
    for (uint64_t precinct = 0; precinct < resolution.precincts().count(); ++precinct) {
      // Estimated for each precinct on its own, because each has its own packets and tag trees.
      bytes += estimateBandCodedBytes(bitPlanes, resolution.codeblocks(band, precinct).count(),
                                      resolution.codeblockSize());
    }
  }
  return bytes;
}

}  // namespace velzo::j2k::enc::common
