// The body of a codestream. Every tile gets one tile-part for each volume of the settings, which
// takes the tile's packets in progression order for as long as they lie in it.
#pragma once

#include <optional>

#include "codestream/packet_encoder.h"
#include "codestream/progression_iterator.h"
#include "common/logger.h"

namespace velzo::j2k::enc::common {

class TilePartWriter {
 public:
  TilePartWriter(const HostAllocatorCallbacks& allocator, CodestreamWriter& writer,
                 CodestreamStructure& structure)
      : writer_(writer), structure_(structure), progression_(allocator), packets_(allocator) {}

  // Refuses a tile-part that starts outside the image. The logger, if any, hears of empty ones.
  void beginImage(const std::optional<Logger>& logger);

  // Goes on until a packet still waits for code-blocks. True once the last tile-part is closed.
  bool writePackets();

  // Whether the tile-parts of some tile have ended before its packets.
  bool hasLeftPacketsOut() const { return hasLeftPacketsOut_; }

 private:
  struct OpenTilePart {
    uint64_t start = 0;
    std::optional<FieldId> psotField;  // None if the tile-part is declared to run up to EOC.
  };

  const CommonSettings& settings() const { return structure_.settings(); }
  size_t partsPerTile() const { return settings().data().tileParts.size(); }
  const TilePartVolume& volume() const { return settings().data().tileParts[partIndex_]; }

  const PacketEntry* nextPacket() const;
  void startNextTilePart();
  void closeTilePart();
  void warnOfEmptyTilePart() const;

  CodestreamWriter& writer_;
  CodestreamStructure& structure_;
  ProgressionIterator progression_;
  PacketEncoder packets_;
  std::optional<Logger> logger_;

  uint32_t tileIndex_ = 0;
  uint32_t partIndex_ = 0;
  uint16_t packetSequence_ = 0;  // Within the tile; it wraps (T.800 A.8.1).
  std::optional<OpenTilePart> open_;
  bool hasLeftPacketsOut_ = false;
};

}  // namespace velzo::j2k::enc::common
