// Walks a codestream by the letter of T.800 Annexes A and B, sharing nothing with the encoder.
#pragma once

#include <map>

#include "tests/support/client.h"

namespace velzo::test {

struct PacketInfo {
  uint32_t tile = 0;
  uint32_t component = 0;
  uint32_t resolution = 0;
  uint32_t precinct = 0;
  uint32_t layer = 0;
  uint64_t bytes = 0;  // With SOP and EPH.
  uint32_t passes = 0;
};

struct TilePartInfo {
  uint32_t tile = 0;
  uint32_t psot = 0;
  uint32_t index = 0;  // Within the tile.
  uint64_t bytes = 0;
  std::vector<PacketInfo> packets;
};

struct CodestreamInfo {
  uint64_t bytes = 0;
  uint32_t components = 0;
  uint32_t resolutions = 0;
  uint32_t layers = 0;
  std::multimap<uint16_t, Bytes> segments;  // The main header's parameters, by marker code.
  std::vector<TilePartInfo> tileParts;
};

// Throws std::runtime_error unless every length and index is true, the packet headers account for
// every byte when read in the order of B.12, and no marker code lies in the packet data.
CodestreamInfo checkCodestream(std::span<const uint8_t> codestream);

// Sub-sampling can leave a narrow tile without a sample, and so without a packet. Its tile-parts
// would then be empty, which T.800 A.4.2 allows but decoders refuse, and so the library refuses
// such a tiling.
bool hasEmptyTile(const CodestreamInfo& info);

// What counts against a limit. One without masks pays for all bytes outside the packets, one on
// components for the headers of the tile-parts that are set up to hold no other component. Without
// a list of tile-parts, each tile is one.
uint64_t bytesUnder(const CodestreamInfo& info, const RateLimit& limit,
                    std::span<const TilePart> tileParts = {});

// Of an image that failed for a limit it cannot keep, which limit it was and the least it would
// take. Nothing if the image failed for another reason.
std::optional<UnkeptLimit> unkeptLimitOf(std::span<const RateLimit> limits, const Failure& failure);

// Throws std::runtime_error if a limit is exceeded.
void checkLimits(const CodestreamInfo& info, std::span<const RateLimit> limits,
                 std::span<const TilePart> tileParts = {});

}  // namespace velzo::test
