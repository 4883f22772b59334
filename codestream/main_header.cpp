/*
 * Serializes the coding parameters into the marker segments that open a codestream. The same
 * template runs against the real writer or against a byte counter, so the size computed ahead
 * follows from the code that writes the header. Each segment announces its size before its
 * content, which means that every size formula has to match the bytes put after it. Tile-part
 * lengths are not known yet, so their places are only reserved.
 */
#include "codestream/main_header.h"

#include <bit>
#include <string_view>

#include "codestream/codestream_writer.h"
#include "codestream/quantization.h"

namespace velzo::j2k::enc::common {
namespace {

constexpr std::string_view kDefaultCommentText =
    "Encoded by Velzo JPEG 2000 encoder (https://velzo.example).";

constexpr uint32_t kMaxComponentsInOneByte = 256;
constexpr uint32_t kMaxTilesInOneByte = 254;

constexpr uint8_t kSignedSamples = 0x80;      // Ssiz
constexpr uint8_t kExplicitPrecincts = 0x01;  // Scod
constexpr uint8_t kUsesSop = 0x02;
constexpr uint8_t kUsesEph = 0x04;
constexpr uint8_t kPlainCodeblockStyle = 0;  // SPcod
constexpr uint8_t kNoQuantization = 0;       // Sqcd
constexpr uint8_t kScalarExpounded = 2;
constexpr uint8_t kLongTilePartLengths = 0x40;  // Stlm
constexpr uint16_t kLatinText = 1;              // Rcom

// Exact only for powers of two: 64 has a bit width of 7 and gives 6. Zero would wrap around.
uint32_t exponentOf(uint32_t powerOfTwo) { return std::bit_width(powerOfTwo) - 1; }

// Keeps references to the sink and the settings, so it must not outlive them. A new kind of sink
// needs the same put, begin and reserve methods as the writer.
template <class Sink>
class MainHeader {
 public:
  MainHeader(Sink& sink, const CommonSettings& settings)
      : sink_(sink),
        settings_(settings),
        data_(settings.data()),
        componentCount_(settings.getComponentCount()),
        tileCount_(tileGrid(settings).count()) {}

  void write() {
    // COD takes its progression order from the first volume, and the test for POC reads it too, so
    // an empty list has to stop here.
    if (data_.progressionOrderVolumes.empty()) {
      fail(ErrorCode::InvalidState, "No default progression order is selected.");
    }
    if (tileCount_ > kMaxTiles) {
      fail(ErrorCode::Unsupported, "Invalid number of tiles: ", tileCount_,
           " (maximum number of tiles is ", kMaxTiles, ")");
    }
    // The standard wants SIZ directly after SOC. Both checks above come first, so that they fail
    // before anything is written.
    sink_.putMarker(Marker::SOC);
    writeSIZ();
    writeCOD();
    writeQCD();
    // QCD carries the values of component 0 and holds for all components without a QCC. Depths of
    // 8, 8 and 10 bits need just one QCC, for component 2.
    for (uint16_t component = 1; component < componentCount_; ++component) {
      if (quantizedDepth(component) != quantizedDepth(0)) writeQCC(component);
    }
    if (hasProgressionChanges()) writePOC();
    if (data_.tlm) writeTLM();
    writeCOM(kDefaultCommentText);
    for (const Comment& comment : data_.comments) writeCOM({comment.data(), comment.size()});
  }

 private:
  void writeSIZ() {
    const ImageGeometry image = settings_.getImageGeometry();
    // Sizes passed to beginSegment leave out the marker and the two-byte length field. Here 36 is
    // Rsiz, eight 32-bit fields and the component count.
    sink_.beginSegment(Marker::SIZ, 36 + 3 * componentCount_);
    sink_.putU16(data_.capabilities);
    for (uint32_t field :
         {image.area.x1, image.area.y1, image.area.x0, image.area.y0, image.tileSize.width,
          image.tileSize.height, image.tileOrigin.x, image.tileOrigin.y}) {
      sink_.putU32(field);
    }
    sink_.putU16(componentCount_);
    for (uint16_t component = 0; component < componentCount_; ++component) {
      const uint32_t sign = data_.componentFormats[component].isSigned ? kSignedSamples : 0;
      const Sampling sampling = settings_.getComponentSampling(component);
      // The depth is stored less one, below the sign bit: signed 12-bit samples give 0x80 | 11 =
      // 0x8B.
      sink_.putU8(sign | (settings_.getSignalledBitDepth(component) - 1));
      sink_.putU8(sampling.x);
      sink_.putU8(sampling.y);
    }
  }

  void writeCOD() {
    sink_.beginSegment(Marker::COD, 10 + data_.resolutionCount);
    sink_.putU8(kExplicitPrecincts | (data_.sop ? kUsesSop : 0) | (data_.eph ? kUsesEph : 0));
    sink_.putU8(static_cast<uint32_t>(data_.progressionOrderVolumes[0].progressionOrder));
    sink_.putU16(data_.layerCount);
    sink_.putU8(data_.mct);
    // The field counts decompositions, one fewer than resolutions.
    sink_.putU8(data_.resolutionCount - 1);
    // Code-block sides are stored as exponents less 2, so 64 becomes 4 and a side below 4 has no
    // valid form.
    sink_.putU8(exponentOf(data_.codeblockSize.width) - 2);
    sink_.putU8(exponentOf(data_.codeblockSize.height) - 2);
    sink_.putU8(kPlainCodeblockStyle);
    sink_.putU8(data_.lossless);
    for (uint8_t resolution = 0; resolution < data_.resolutionCount; ++resolution) {
      const Size precinct = settings_.getPrecinctAndCodeblockSize(resolution).precinct;
      // Height goes in the upper four bits, width in the lower: 256 wide by 128 high gives 0x78.
      sink_.putU8(exponentOf(precinct.height) << 4 | exponentOf(precinct.width));
    }
  }

  void writeQCD() {
    sink_.beginSegment(Marker::QCD, quantizationBytes());
    putQuantization(0);
  }

  void writeQCC(uint16_t component) {
    sink_.beginSegment(Marker::QCC, componentIndexBytes() + quantizationBytes());
    putIndex(component, componentIndexBytes());
    putQuantization(component);
  }

  // All that one component's quantization has of its own.
  uint8_t quantizedDepth(uint16_t component) const {
    // Has to tell apart whatever putQuantization takes from a component. Otherwise write() would
    // skip a QCC, and a decoder would apply the step sizes of component 0.
    return data_.lossless ? settings_.getSignalledBitDepth(component)
                          : data_.componentFormats[component].bitDepth;
  }

  size_t quantizationBytes() const {
    // Six resolutions have 16 bands, which makes 17 bytes if lossless and 33 if not.
    return 1 + bandCountOf(data_.resolutionCount) * (data_.lossless ? 1 : 2);
  }

  void putQuantization(uint16_t component) {
    sink_.putU8(data_.guardBits << 5 | (data_.lossless ? kNoQuantization : kScalarExpounded));
    // The segment names no bands. A decoder knows them by position alone, so the order must stay
    // as it is, from the lowest resolution up.
    for (uint8_t resolution = 0; resolution < data_.resolutionCount; ++resolution) {
      for (BandType band : bandsOf(resolution)) {
        if (data_.lossless) {
          sink_.putU8(reversibleExponent(settings_, component, band) << 3);
        } else {
          const BandQuantization step =
              computeBandQuantization(settings_, component, resolution, band);
          // The mantissa has the lower 11 bits and must stay below 2048, or it would spill into
          // the exponent.
          sink_.putU16(step.exponent << 11 | step.mantissa);
        }
      }
    }
  }

  bool hasProgressionChanges() const {
    const ProgressionOrderVolume& first = data_.progressionOrderVolumes[0];
    // The ends are compared with the maxima, not with the counts of this image. A single volume
    // that ends at component 3 of a three-component image therefore still brings a POC.
    return data_.progressionOrderVolumes.size() > 1 || first.componentBegin != 0 ||
           first.componentEnd != kMaxComponents || first.resolutionBegin != 0 ||
           first.resolutionEnd != kMaxResolutions || first.layerEnd != kMaxLayers;
  }

  // A volume beyond the last component has no packets, and no valid form in the segment.
  void writePOC() {
    const auto& volumes = data_.progressionOrderVolumes;
    auto hasComponents = [&](const auto& volume) {
      return volume.componentBegin < componentCount_;
    };
    // Counted ahead because the size comes before the entries. The loop below must skip the same
    // volumes.
    const size_t count = std::ranges::count_if(volumes, hasComponents);
    sink_.beginSegment(Marker::POC, count * (5 + 2 * componentIndexBytes()));
    for (const ProgressionOrderVolume& volume : volumes) {
      if (!hasComponents(volume)) continue;
      sink_.putU8(volume.resolutionBegin);
      putIndex(volume.componentBegin, componentIndexBytes());
      sink_.putU16(volume.layerEnd);
      sink_.putU8(volume.resolutionEnd);
      // In one byte an end of 256 is written as 0 (T.800 Table A.32).
      putIndex(std::min(volume.componentEnd, componentCount_), componentIndexBytes());
      sink_.putU8(static_cast<uint32_t>(volume.progressionOrder));
    }
  }

  void writeTLM() {
    const uint32_t indexBytes = tileCount_ > kMaxTilesInOneByte ? 2 : 1;
    const size_t size = 2 + (indexBytes + sizeof(uint32_t)) * tileCount_ * data_.tileParts.size();
    // The limit includes the length field. With two-byte tile indices an entry takes 6 bytes, so
    // 10921 tile-parts fit (65530 bytes) and one more does not (65536).
    if (size + sizeof(uint16_t) > kMaxSegmentLength) {
      fail(ErrorCode::Unsupported,
           "Maximum supported number of tile-parts in TLM marker segment exceeded.");
    }
    sink_.beginSegment(Marker::TLM, size);
    sink_.putU8(0);  // The first segment of its kind.
    sink_.putU8(kLongTilePartLengths | indexBytes << 4);
    // Fixes the numbering of the reserved fields. With two tile-parts per tile, the second of tile
    // 3 is field 3 * 2 + 1 = 7, counted from 0, and its length must be filled in there.
    for (uint32_t tile = 0; tile < tileCount_; ++tile) {
      for (size_t part = 0; part < data_.tileParts.size(); ++part) {
        putIndex(tile, indexBytes);
        sink_.reserveU32();
      }
    }
  }

  void writeCOM(std::string_view text) {
    sink_.beginSegment(Marker::COM, sizeof(kLatinText) + text.size());
    sink_.putU16(kLatinText);
    sink_.putBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }

  // Up to 256 components the highest index is 255, which still fits in one byte.
  uint32_t componentIndexBytes() const { return componentCount_ > kMaxComponentsInOneByte ? 2 : 1; }

  void putIndex(uint32_t index, uint32_t bytes) {
    bytes == 1 ? sink_.putU8(index) : sink_.putU16(index);
  }

  Sink& sink_;
  const CommonSettings& settings_;
  const EncoderSettingsData& data_;
  uint16_t componentCount_;
  uint64_t tileCount_;
};

}  // namespace

void writeMainHeader(CodestreamWriter& writer, const CommonSettings& settings) {
  MainHeader(writer, settings).write();
}

// Adds what follows the main header without writing it. Four tiles of two tile-parts each add 8 *
// 14 bytes of headers and 2 for EOC, 114 in all. Fails on the same settings as the main header
// itself.
uint64_t computeMainHeaderSize(const CommonSettings& settings) {
  ByteCounter counter;
  MainHeader(counter, settings).write();
  const uint64_t tileParts = tileGrid(settings).count() * settings.data().tileParts.size();
  return counter.offset() + tileParts * kTilePartHeaderBytes + kMarkerBytes;
}

}  // namespace velzo::j2k::enc::common
