/*
 * Writes the tile-parts of all tiles one after another, each as an SOT segment, the SOD marker and
 * its packets. Writing stops at a packet that is not ready and resumes there on the next call,
 * because the position is kept in the members. One progression runs through all parts of a tile,
 * so each part takes up where the one before it stopped. A length left open in the header is
 * filled in when the part closes.
 */
#include "codestream/tile_part_writer.h"

namespace velzo::j2k::enc::common {
namespace {

// Only the beginnings are checked; an end may lie beyond the image. With 3 components, a part may
// begin at component 2 but not at 3.
void checkStartsInImage(const CommonSettings& settings, const TilePartVolume& part) {
  if (part.componentBegin >= settings.getComponentCount()) {
    fail(ErrorCode::InvalidArgument,
         "Output codestream formatting - tile part starts at component with index ",
         part.componentBegin, " but only ", settings.getComponentCount(), " components available!");
  }
  if (part.resolutionBegin >= settings.getResolutionCount()) {
    fail(ErrorCode::InvalidArgument,
         "Output codestream formatting - tile part starts at resolution with index ",
         part.resolutionBegin, " but only ", settings.getResolutionCount(),
         " resolutions available!");
  }
  if (part.layerBegin >= settings.data().layerCount) {
    fail(ErrorCode::InvalidArgument,
         "Output codestream formatting - tile part firstly includes layer with index ",
         part.layerBegin, " but only ", settings.data().layerCount, " layers specified!");
  }
}

}  // namespace

void TilePartWriter::beginImage(const std::optional<Logger>& logger) {
  logger_ = logger;
  tileIndex_ = 0;
  partIndex_ = 0;
  open_.reset();
  hasLeftPacketsOut_ = false;
  for (const auto& part : settings().data().tileParts) checkStartsInImage(settings(), part);
}

bool TilePartWriter::writePackets() {
  while (tileIndex_ < structure_.tileCount()) {
    if (!open_) startNextTilePart();
    while (const PacketEntry* packet = nextPacket()) {
      Precinct& precinct = structure_.precinct(*packet->resolution, packet->precinct);
      // The tile-part stays open and the packet stays current, so the next call tries this same
      // packet again.
      if (!precinct.isPacketReady()) return false;
      structure_.selectLayer(precinct, packet->layer);
      packets_.writePacket(writer_, settings(), precinct, packet->layer, packetSequence_++);
      structure_.completePacket(*packet->resolution, packet->precinct, packet->layer);
      progression_.advance();
    }
    closeTilePart();
  }
  return true;
}

// Null where the tile-part ends.
const PacketEntry* TilePartWriter::nextPacket() const {
  const PacketEntry* packet = progression_.current();
  if (!packet) return nullptr;
  const CodestreamStructure::Resolution& node = *packet->resolution;
  // A packet outside the volume stays current for the next tile-part. If a volume holds layer 0
  // only, the first packet of layer 1 ends it, even if more of layer 0 would follow.
  return volume().covers(node.component, node.geometry.resolution(), packet->layer) ? packet
                                                                                    : nullptr;
}

void TilePartWriter::startNextTilePart() {
  // Has to come before nextPacket looks at the progression. Later parts of the tile go on with its
  // packets and their numbering.
  if (partIndex_ == 0) {
    progression_.beginTile(settings(), structure_.tile(tileIndex_));
    packetSequence_ = 0;
  }
  const bool isEmpty = !nextPacket();
  if (isEmpty) warnOfEmptyTilePart();

  // A streamed last tile-part goes without its length, so that no chunk has to wait for it.
  const bool isLast = tileIndex_ + 1 == structure_.tileCount() && partIndex_ + 1 == partsPerTile();
  const bool runsToEoc =
      isLast && !isEmpty && !settings().data().tlm && !settings().hasRateLimits();

  // Psot counts from the first byte of the SOT marker, so the offset is taken before the marker is
  // written.
  open_ = {writer_.offset()};
  writer_.beginSegment(Marker::SOT, kSotParameterBytes);
  writer_.putU16(tileIndex_);
  if (runsToEoc) {
    writer_.putU32(0);
  } else {
    open_->psotField = writer_.reserveU32();
  }
  writer_.putU8(partIndex_);
  writer_.putU8(static_cast<uint32_t>(partsPerTile()));
  writer_.putMarker(Marker::SOD);
}

void TilePartWriter::closeTilePart() {
  if (open_->psotField) {
    const uint64_t length = writer_.offset() - open_->start;
    if (length > UINT32_MAX) {
      fail(ErrorCode::UnsupportedSize, "Tile-part #", partIndex_, " of tile #", tileIndex_, " has ",
           length, " bytes (maximum tile-part length is ", UINT32_MAX, ").");
    }
    writer_.fillU32(*open_->psotField, static_cast<uint32_t>(length));
    if (settings().data().tlm) {
      // The index is itself the field's number, so the TLM lengths must be the fields from 0 on,
      // in codestream order: with 3 parts per tile, part 1 of tile 2 fills field 7.
      writer_.fillU32(tileIndex_ * partsPerTile() + partIndex_, static_cast<uint32_t>(length));
    }
  }
  open_.reset();

  if (++partIndex_ < partsPerTile()) return;
  // Looked at after the tile's last part and before the next tile restarts the progression: a
  // packet that is still current here went into no tile-part.
  if (progression_.current()) hasLeftPacketsOut_ = true;
  structure_.completeTile(tileIndex_++);
  partIndex_ = 0;
}

void TilePartWriter::warnOfEmptyTilePart() const {
  if (!logger_) return;
  const TilePartVolume& part = volume();
  // Ends are cut to the image for the message: a layerEnd of 100 prints as 5 if there are 5
  // layers.
  logger_->warning("TilePart of tile ", tileIndex_, " (comp_begin-comp_end ", part.componentBegin,
                   "-", std::min(part.componentEnd, settings().getComponentCount()),
                   "; res_begin-res_end ", part.resolutionBegin, "-",
                   std::min(part.resolutionEnd, settings().getResolutionCount()),
                   " layer_begin-layer_end ", part.layerBegin, "-",
                   std::min(part.layerEnd, settings().data().layerCount),
                   ") is empty but will be written to codestream! (unnecesarily enlarging the "
                   "codestream generated!))\n");
}

}  // namespace velzo::j2k::enc::common
