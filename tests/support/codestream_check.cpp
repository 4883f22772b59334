/*
 * Parses a JPEG 2000 codestream strictly and throws at the first thing that is wrong, then
 * measures the result against rate limits. CodestreamReader collects the main header's segments,
 * derives the geometry from them, and walks through the tiles in order. For each tile a TileReader
 * first lists the packets that the progressions demand, then reads them one after another across
 * the tile-parts. The packet sizes gathered in CodestreamInfo are what bytesUnder and checkLimits
 * add up.
 */
#include "tests/support/codestream_check.h"

#include <array>
#include <cstdio>
#include <set>

#include "tests/support/packet_reader.h"

namespace velzo::test {
namespace {

// Main header segments with other markers are stored in CodestreamInfo but not interpreted.
enum : uint16_t {
  kSoc = 0xFF4F,
  kSiz = 0xFF51,
  kCod = 0xFF52,
  kTlm = 0xFF55,
  kQcd = 0xFF5C,
  kPoc = 0xFF5F,
  kSot = 0xFF90,
  kSop = 0xFF91,
  kEph = 0xFF92,
  kSod = 0xFF93,
  kEoc = 0xFFD9,
};

// The SOT marker takes 2 bytes, its segment 10 and the SOD marker 2. readTile demands SOD right
// after the SOT segment, so no other segment can add to this.
constexpr uint32_t kTilePartHeaderBytes = 14;

// The divisor must be positive. A value of -1 with divisor 2 gives 0, as needed for a high-pass
// band that starts at 0.
int64_t ceilDiv(int64_t value, int64_t divisor) { return (value + divisor - 1) / divisor; }

// The standard treats both axes alike, and so does everything here.
struct Interval {
  // Half-open: end is the first position outside. An interval whose end is not above its begin is
  // empty.
  int64_t begin = 0;
  int64_t end = 0;

  // Maps to a coarser grid, rounding both ends up. With divisor 2, [5, 17) becomes [3, 9), and
  // with offset 1 it becomes [2, 8).
  Interval scaled(int64_t divisor, int64_t offset = 0) const {
    return {ceilDiv(begin - offset, divisor), ceilDiv(end - offset, divisor)};
  }
  // Without an overlap the end can fall below the begin, which cells counts as empty.
  Interval within(int64_t from, int64_t length) const {
    return {std::max(begin, from), std::min(end, from + length)};
  }
  // Counts the cells touched on a grid anchored at 0, not at begin: [3, 9) touches three cells of
  // size 4.
  int64_t cells(int64_t size) const { return begin < end ? ceilDiv(end, size) - begin / size : 0; }
};

// Filled by readSiz and readCod. The number of precinct sizes also serves as the number of
// resolutions.
struct Axis {
  Interval image;
  int64_t tileOrigin = 0;
  int64_t tileSize = 0;
  int64_t codeblockSize = 0;
  std::vector<int64_t> sampling;       // By component.
  std::vector<int64_t> precinctSizes;  // By resolution.

  int64_t tileCount() const { return ceilDiv(image.end - tileOrigin, tileSize); }
  // Tiles at the border are cut to the image. With an image end of 1000, origin 0 and size 512
  // there are two tiles, and tile 1 is [512, 1000).
  Interval tile(int64_t index) const {
    return image.within(tileOrigin + index * tileSize, tileSize);
  }
};

// One axis of one resolution of a tile-component.
class ResolutionAxis {
 public:
  ResolutionAxis(const Axis& axis, Interval tile, uint32_t component, uint32_t resolution)
      : tileBegin_(tile.begin),
        scale_(axis.sampling[component] << (axis.precinctSizes.size() - 1 - resolution)),
        area_(tile.scaled(scale_)),
        precinctSize_(axis.precinctSizes[resolution]),
        codeblockSize_(axis.codeblockSize),
        bandScale_(resolution == 0 ? 1 : 2) {}

  int64_t precincts() const { return area_.cells(precinctSize_); }

  // B.12.1.3: the precinct that the loops meet at a reference grid position, or -1.
  int64_t precinctAt(int64_t position) const {
    // A precinct that begins before the tile is met at the tile's first position instead of at its
    // own origin. With precinct size 256, scale 2 and a tile starting at 300, the area starts at
    // 150, so position 300 meets precinct 0 and position 512 meets precinct 1.
    const bool isCut = position == tileBegin_ && area_.begin % precinctSize_ != 0;
    if (precincts() == 0 || (position % (precinctSize_ * scale_) != 0 && !isCut)) return -1;
    return ceilDiv(position, scale_) / precinctSize_ - area_.begin / precinctSize_;
  }

  // Counts the code-blocks of one band along this axis. The precinct is numbered from the first
  // one that the area touches, hence the shift to its absolute place. A code-block cannot be
  // larger than the precinct's share of the band: a precinct of 256 gives a share of 128, which
  // holds 4 code-blocks of 32 if the area fills it.
  uint32_t codeblocks(int64_t precinct, bool isHighPass) const {
    const int64_t size = precinctSize_ / bandScale_;
    const int64_t begin = (area_.begin / precinctSize_ + precinct) * size;
    const Interval band = area_.scaled(bandScale_, isHighPass).within(begin, size);
    return static_cast<uint32_t>(band.cells(std::min(codeblockSize_, size)));
  }

 private:
  int64_t tileBegin_;
  int64_t scale_;
  Interval area_;
  int64_t precinctSize_;
  int64_t codeblockSize_;
  int64_t bandScale_;
};

struct Parameters {
  std::array<Axis, 2> axes;
  bool sop = false;
  bool eph = false;
  // Either the single order of COD or the entries of POC in their order.
  std::vector<ProgressionChange> progressions;
};

// Knows which packets a tile must hold, and reads them.
class TileReader {
 public:
  // Lists the expected packets in advance. The parameters are kept by reference and must outlive
  // the reader.
  TileReader(const Parameters& parameters, const CodestreamInfo& info, uint32_t tile)
      : parameters_(parameters), resolutionCount_(info.resolutions), tile_(tile) {
    const auto& [horizontal, vertical] = parameters.axes;
    // Tiles are numbered row by row: with 2 columns, tile 3 is in column 1 and row 1.
    xs_ = horizontal.tile(tile % horizontal.tileCount());
    ys_ = vertical.tile(tile / horizontal.tileCount());
    size_t precincts = 0;
    for (uint32_t c = 0; c < info.components; ++c) {
      for (uint32_t r = 0; r < info.resolutions; ++r) {
        resolutions_.push_back({{horizontal, xs_, c, r}, {vertical, ys_, c, r}});
        precincts += resolutions_.back().x.precincts() * resolutions_.back().y.precincts();
      }
    }
    // Works on a copy, because the ends may lie far beyond what the image has and are cut to it
    // here.
    for (ProgressionChange volume : parameters.progressions) {
      volume.componentEnd = std::min<int>(volume.componentEnd, info.components);
      volume.resolutionEnd = std::min<int>(volume.resolutionEnd, info.resolutions);
      volume.layerEnd = std::min<int>(volume.layerEnd, info.layers);
      listPackets(volume);
    }
    // Since listPackets drops repeated packets, equal counts mean that every packet is listed
    // exactly once.
    require(order_.size() == precincts * info.layers, "the progressions leave packets out");
  }

  bool isComplete() const { return next_ == order_.size(); }

  // Takes one packet off the data, which must stand at its beginning. The size recorded covers SOP
  // and EPH as well as header and body.
  PacketInfo readPacket(ByteReader& data) {
    require(!isComplete(), "a tile has more data than packets");
    const size_t before = data.remaining();
    if (parameters_.sop) {
      require(data.number(2) == kSop && data.number(2) == 4, "a packet lacks SOP");
      // The counter runs on through all tile-parts of the tile and wraps to 0 after 65535.
      require(data.number(2) == next_ % 65536, "Nsop is wrong");
    }
    PacketInfo packet = order_[next_++];
    PacketContent content;
    HeaderBits bits(data);
    // A first bit of 0 marks an empty packet: no band has a header, and no lengths are left to
    // read.
    if (bits.read()) {
      for (BandReader& band : bandsOf(packet)) band.readHeader(bits, packet.layer, content);
    }
    bits.finish();
    if (parameters_.eph) require(data.number(2) == kEph, "a packet lacks EPH");
    // The bodies follow only after the headers of all bands, in the order in which the headers
    // gave their lengths.
    for (uint32_t length : content.lengths) checkContribution(data.take(length));
    packet.bytes = before - data.remaining();
    packet.passes = content.passes;
    return packet;
  }

 private:
  struct Resolution {
    ResolutionAxis x;
    ResolutionAxis y;
  };

  // A byte above 0x8F after 0xFF would look like a marker. A final 0xFF is refused because it
  // could form one with the byte that follows the contribution.
  static void checkContribution(std::span<const uint8_t> bytes) {
    auto isMarker = [](uint8_t first, uint8_t second) { return first == 0xFF && second > 0x8F; };
    require(std::ranges::adjacent_find(bytes, isMarker) == bytes.end(), "marker in packet data");
    require(bytes.empty() || bytes.back() != 0xFF, "a contribution ends with 0xFF");
  }

  const Resolution& resolution(uint32_t c, uint32_t r) const {
    return resolutions_[c * resolutionCount_ + r];
  }

  std::vector<BandReader>& bandsOf(const PacketInfo& packet) {
    // The readers are made at a precinct's first packet and used again for its later layers. An
    // empty vector means that they are not made yet, since each precinct gets at least one.
    auto& bands = precincts_[{packet.component, packet.resolution, packet.precinct}];
    if (!bands.empty()) return bands;
    const auto& [x, y] = resolution(packet.component, packet.resolution);
    // Bit 0 of the band number means high-pass horizontally, bit 1 vertically. Resolution 0 has
    // just band 0, the others have bands 1 to 3. Precincts are numbered row by row, so with 3 in a
    // row, number 4 is column 1, row 1.
    for (int band = packet.resolution ? 1 : 0; band < (packet.resolution ? 4 : 1); ++band) {
      bands.emplace_back(x.codeblocks(packet.precinct % x.precincts(), band & 1),
                         y.codeblocks(packet.precinct / x.precincts(), band & 2));
    }
    return bands;
  }

  // Only the positions at which some precinct is met.
  std::vector<int64_t> positions(Interval tile, ResolutionAxis Resolution::*axis) const {
    // Scans the tile once per axis, so that the nested loops need not visit every grid position.
    std::vector<int64_t> found;
    for (int64_t position = tile.begin; position < tile.end; ++position) {
      auto meets = [&](const Resolution& each) { return (each.*axis).precinctAt(position) >= 0; };
      if (std::ranges::any_of(resolutions_, meets)) found.push_back(position);
    }
    return found;
  }

  // The nested loops of B.12.1, outermost first. P runs over precincts, Y and X over the grid.
  void listPackets(const ProgressionChange& volume) {
    // Indexed by the progression number. Orders with Y and X have no P, as the position determines
    // the precinct.
    static constexpr const char* kLoops[] = {"LRCP", "RLCP", "RYXCL", "YXCRL", "CYXRL"};
    require(volume.progression < std::ssize(kLoops), "unknown progression order");
    const bool byPosition = volume.progression >= VELZO_J2K_ENC_PROGRESSION_RPCL;
    // The other orders get an empty interval, which spares them the scan.
    const auto ys = positions(byPosition ? ys_ : Interval{}, &Resolution::y);
    const auto xs = positions(byPosition ? xs_ : Interval{}, &Resolution::x);
    int64_t l = 0, r = 0, c = 0, p = 0, y = 0, x = 0;

    // Each call runs the loop of the first letter and calls itself with the rest. At the end of
    // the text no case matches, and the code after the switch handles one packet.
    auto loop = [&](auto& self, const char* loops) -> void {
      auto run = [&](int64_t& variable, int64_t begin, int64_t end) {
        for (variable = begin; variable < end; ++variable) self(self, loops + 1);
      };
      switch (*loops) {
        case 'L':
          return run(l, 0, volume.layerEnd);
        case 'R':
          return run(r, volume.resolutionBegin, volume.resolutionEnd);
        case 'C':
          return run(c, volume.componentBegin, volume.componentEnd);
        case 'P':
          // The bound depends on c and r, so P must come after both letters.
          return run(p, 0, resolution(c, r).x.precincts() * resolution(c, r).y.precincts());
        case 'Y':
          return run(y, 0, std::ssize(ys));
        case 'X':
          return run(x, 0, std::ssize(xs));
      }
      if (byPosition) {
        const int64_t column = resolution(c, r).x.precinctAt(xs[x]);
        const int64_t row = resolution(c, r).y.precinctAt(ys[y]);
        // This resolution of this component has no precinct starting here, though another one
        // does.
        if (column < 0 || row < 0) return;
        p = row * resolution(c, r).x.precincts() + column;
      }
      // Volumes may overlap, and a packet counts where it is first met. After a volume with layer
      // end 2, one with layer end 5 adds only layers 2 to 4.
      if (!listed_.insert({c, r, p, l}).second) return;
      order_.push_back({tile_, uint32_t(c), uint32_t(r), uint32_t(p), uint32_t(l)});
    };
    loop(loop, kLoops[volume.progression]);
  }

  const Parameters& parameters_;
  uint32_t resolutionCount_;
  uint32_t tile_;
  Interval xs_, ys_;
  std::vector<Resolution> resolutions_;
  // Component, resolution, precinct and layer of the packets already in order_.
  std::set<std::array<int64_t, 4>> listed_;
  std::vector<PacketInfo> order_;
  // Index in order_ of the packet to be read next, and also the source of the expected Nsop.
  size_t next_ = 0;
  std::map<std::array<uint32_t, 3>, std::vector<BandReader>> precincts_;
};

// Serves for a single read, which consumes the stream and moves the result out.
class CodestreamReader {
 public:
  explicit CodestreamReader(std::span<const uint8_t> bytes) : stream_(bytes) {}

  CodestreamInfo read() {
    info_.bytes = stream_.remaining();
    readMainHeader();
    const int64_t tileCount = parameters_.axes[0].tileCount() * parameters_.axes[1].tileCount();
    for (uint32_t tile = 0; tile < tileCount; ++tile) readTile(tile);
    require(stream_.number(2) == kEoc && stream_.remaining() == 0, "EOC does not end the stream");
    // Comes last because it compares the segment with the tile-parts found in the stream.
    if (info_.segments.contains(kTlm)) checkTlm(segment(kTlm));
    return std::move(info_);
  }

 private:
  ByteReader segment(uint16_t marker) const {
    require(info_.segments.count(marker) == 1, "a marker segment is missing or repeated");
    return ByteReader(info_.segments.find(marker)->second);
  }

  // Stores all segments first and interprets them afterwards, in a fixed order: the length of QCD
  // depends on the resolutions from COD, and the fields of POC on the component count from SIZ.
  void readMainHeader() {
    require(stream_.number(2) == kSoc && peek() == kSiz, "the stream starts without SOC and SIZ");
    while (peek() != kSot) {
      const auto marker = static_cast<uint16_t>(stream_.number(2));
      require(marker > kSoc, "a segment's length is wrong");
      // The stated length includes its own 2 bytes.
      const auto parameters = stream_.take(stream_.number(2) - 2);
      info_.segments.emplace(marker, Bytes(parameters.begin(), parameters.end()));
    }
    readSiz(segment(kSiz));
    readCod(segment(kCod));
    ByteReader qcd = segment(kQcd);
    // A style of 0 in the low five bits means no quantization, with one byte per band instead of
    // two. There is one band for resolution 0 and three for each other, so 5 resolutions have 13.
    const size_t bytesPerBand = qcd.number(1) % 32 == 0 ? 1 : 2;
    require(qcd.remaining() == (3 * info_.resolutions - 2) * bytesPerBand, "Lqcd is wrong");
    if (info_.segments.contains(kPoc)) readPoc(segment(kPoc));
  }

  // Reads through a temporary reader, so stream_ does not advance.
  uint32_t peek() const { return ByteReader(stream_.rest()).number(2); }

  void readSiz(ByteReader siz) {
    siz.take(2);
    // Each field is stored for the horizontal axis first and then for the vertical one, which is
    // the order of the axes.
    for (Axis& axis : parameters_.axes) axis.image.end = siz.number(4);
    for (Axis& axis : parameters_.axes) axis.image.begin = siz.number(4);
    for (Axis& axis : parameters_.axes) axis.tileSize = siz.number(4);
    for (Axis& axis : parameters_.axes) axis.tileOrigin = siz.number(4);
    info_.components = siz.number(2);
    for (uint32_t component = 0; component < info_.components; ++component) {
      siz.take(1);
      for (Axis& axis : parameters_.axes) axis.sampling.push_back(siz.number(1));
    }
    require(siz.remaining() == 0, "Lsiz is wrong");
  }

  void readCod(ByteReader cod) {
    const uint32_t style = cod.number(1);
    parameters_.sop = style & 2;
    parameters_.eph = style & 4;
    // Covers everything with one order. The generous ends are cut to the image by TileReader.
    parameters_.progressions = {{0, 16384, 0, 33, 65535, static_cast<int>(cod.number(1))}};
    info_.layers = cod.number(2);
    cod.take(1);
    info_.resolutions = cod.number(1) + 1;
    for (Axis& axis : parameters_.axes) axis.codeblockSize = 4 << cod.number(1);
    cod.take(2);
    for (uint32_t resolution = 0; resolution < info_.resolutions; ++resolution) {
      // Without sizes of its own, each resolution gets 0xFF, which is 32768 on both axes. The low
      // four bits are the horizontal exponent and the high four the vertical one, so 0x88 means
      // 256 by 256.
      const uint32_t exponents = style & 1 ? cod.number(1) : 0xFF;
      parameters_.axes[0].precinctSizes.push_back(1 << exponents % 16);
      parameters_.axes[1].precinctSizes.push_back(1 << exponents / 16);
    }
    require(cod.remaining() == 0, "Lcod is wrong");
  }

  void readPoc(ByteReader poc) {
    const size_t componentBytes = info_.components > 256 ? 2 : 1;
    // The entries replace the order given by COD.
    parameters_.progressions.clear();
    while (poc.remaining() > 0) {
      ProgressionChange& volume = parameters_.progressions.emplace_back();
      volume.resolutionBegin = poc.number(1);
      volume.componentBegin = poc.number(componentBytes);
      volume.layerEnd = poc.number(2);
      volume.resolutionEnd = poc.number(1);
      volume.componentEnd = poc.number(componentBytes);
      // In the one-byte form 256 does not fit and is written as 0.
      if (volume.componentEnd == 0) volume.componentEnd = 256;
      volume.progression = poc.number(1);
      require(volume.resolutionBegin < volume.resolutionEnd &&
                  volume.componentBegin < volume.componentEnd && volume.layerEnd > 0,
              "a POC entry is out of range");
    }
  }

  // The encoder keeps the tile-parts of a tile together, and always states their number.
  void readTile(uint32_t tile) {
    // One reader serves all tile-parts, as the packet sequence and the state of the precincts
    // continue from one to the next.
    TileReader packets(parameters_, info_, tile);
    // The count of 1 only lets the first tile-part in, whose TNsot then replaces it. The later
    // ones must repeat that number.
    for (uint32_t index = 0, count = 1; index < count; ++index) {
      require(stream_.number(2) == kSot && stream_.number(2) == 10, "a tile-part is missing");
      require(stream_.number(2) == tile, "Isot is wrong");
      TilePartInfo& part =
          info_.tileParts.emplace_back(TilePartInfo{tile, stream_.number(4), index});
      require(stream_.number(1) == index, "TPsot is wrong");
      const uint32_t stated = stream_.number(1);
      require(stated > 0 && (index == 0 || stated == count), "TNsot is wrong");
      count = stated;
      require(stream_.number(2) == kSod, "SOD is missing");

      ByteReader data(
          stream_.take(part.psot ? part.psot - kTilePartHeaderBytes : stream_.remaining() - 2));
      // Must be computed before the packets are read, which uses up the data.
      part.bytes = kTilePartHeaderBytes + data.remaining();
      while (data.remaining() > 0) part.packets.push_back(packets.readPacket(data));
    }
    require(packets.isComplete(), "a tile lacks packets");
  }

  void checkTlm(ByteReader tlm) const {
    require(tlm.number(1) == 0, "Ztlm is wrong");
    const uint32_t sizes = tlm.number(1);
    for (const TilePartInfo& part : info_.tileParts) {
      // Bits 4 and 5 give the width of the tile index, bit 6 chooses lengths of 4 bytes over 2.
      // With 0x50, an entry has 1 byte and 4 bytes.
      require(tlm.number(sizes >> 4 & 3) == part.tile, "Ttlm is wrong");
      require(tlm.number(sizes & 0x40 ? 4 : 2) == part.psot && part.psot != 0, "Ptlm is wrong");
    }
    require(tlm.remaining() == 0, "Ltlm is wrong");
  }

  ByteReader stream_;
  Parameters parameters_;
  CodestreamInfo info_;
};

// A mask of 0 selects everything. Any other cannot reach an index of 32 or more, and the
// comparison also keeps the shift defined.
bool selects(uint32_t mask, uint32_t index) {
  return mask == 0 || (index < 32 && mask >> index & 1);
}

// A limit for layer 2 covers layers 0 to 2 together. One without a layer covers layer 0 alone.
bool covers(const RateLimit& limit, const PacketInfo& packet) {
  return selects(limit.componentMask, packet.component) &&
         selects(limit.resolutionMask, packet.resolution) &&
         packet.layer <= limit.layer.value_or(0);
}

// Tells whether the mask selects every component of the tile-part, so that its header counts too.
// A mask of 0 gives false, as bytesUnder adds the headers separately when both masks are 0.
bool isWithin(const CodestreamInfo& info, const TilePart& part, const RateLimit& limit) {
  for (int c = part.componentBegin; c < std::min<int>(part.componentEnd, info.components); ++c) {
    if (!selects(limit.componentMask, c)) return false;
  }
  return limit.componentMask != 0;
}

}  // namespace

CodestreamInfo checkCodestream(std::span<const uint8_t> codestream) {
  return CodestreamReader(codestream).read();
}

bool hasEmptyTile(const CodestreamInfo& info) {
  std::set<uint32_t> withPackets;
  for (const TilePartInfo& part : info.tileParts) {
    if (!part.packets.empty()) withPackets.insert(part.tile);
  }
  // Tiles are read in ascending order, so the last tile-part has the highest index. With 4 tiles
  // that index is 3, and fewer than 4 tiles with packets means that one is empty.
  return withPackets.size() <= info.tileParts.back().tile;
}

uint64_t bytesUnder(const CodestreamInfo& info, const RateLimit& limit,
                    std::span<const TilePart> tileParts) {
  uint64_t covered = 0;
  // Starts as the whole stream and loses each packet, leaving headers and markers.
  uint64_t outsidePackets = info.bytes;
  for (const TilePartInfo& part : info.tileParts) {
    bool holdsCovered = false;
    for (const PacketInfo& packet : part.packets) {
      outsidePackets -= packet.bytes;
      if (covers(limit, packet)) covered += packet.bytes;
      holdsCovered |= covers(limit, packet);
    }
    // Without a list, each tile is a single tile-part.
    constexpr TilePart kWhole{0, kAllComponents, 0, kAllResolutions, 0, kAllLayers};
    // The list applies to each tile alike, so it is indexed by the tile-part's place within its
    // tile and needs an entry for each.
    const TilePart& layout = tileParts.empty() ? kWhole : tileParts[part.index];
    if (holdsCovered && isWithin(info, layout, limit)) covered += kTilePartHeaderBytes;
  }
  // Only a limit with both masks 0 applies to the whole stream, including what lies outside the
  // packets.
  return limit.componentMask || limit.resolutionMask ? covered : covered + outsidePackets;
}

void checkLimits(const CodestreamInfo& info, std::span<const RateLimit> limits,
                 std::span<const TilePart> tileParts) {
  for (size_t index = 0; index < limits.size(); ++index) {
    const RateLimit& limit = limits[index];
    const uint64_t bytes = bytesUnder(info, limit, tileParts);
    if (bytes > limit.bytes) {
      throw std::runtime_error("Limit #" + std::to_string(index) + " of " +
                               std::to_string(limit.bytes) + " bytes is exceeded with " +
                               std::to_string(bytes));
    }
  }
}

// Recovers the limit from the text of the error message, so both must change together. Any other
// failure yields nothing.
std::optional<UnkeptLimit> unkeptLimitOf(std::span<const RateLimit> limits,
                                         const Failure& failure) {
  unsigned long long layer = 0, bytes = 0, least = 0;
  int length = 0;
  const char* text = failure.what();
  const int read = std::sscanf(text,
                               "Rate limit (component mask %*u resolution mask %*u layer %llu rate "
                               "%llu) cannot be kept: the headers and empty packets alone take "
                               "%llu bytes.%n",
                               &layer, &bytes, &least, &length);
  // The skipped masks and %n do not add to the count, hence 3. If the text after the last number
  // differs, length stays 0 and the first character is not the end, so the match is refused.
  if (failure.code != VELZO_J2K_ENC_ERROR_UNSUPPORTED || read != 3 || text[length] != '\0') {
    return std::nullopt;
  }
  const auto named = std::ranges::find_if(limits, [&](const RateLimit& limit) {
    // The masks are not compared, so of several limits with the same layer and bytes the first is
    // taken.
    return limit.layer.value_or(0) == layer && limit.bytes == bytes;
  });
  if (named == limits.end()) return std::nullopt;
  return UnkeptLimit{static_cast<size_t>(named - limits.begin()), least};
}

}  // namespace velzo::test
