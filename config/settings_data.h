// The flat record of every coding parameter.
#pragma once

#include <array>

#include "common/memory/static_array.h"
#include "common/rect.h"
#include "config/sample_format.h"
#include "velzo_j2k_enc.h"

namespace velzo::j2k::enc::common {

inline constexpr uint32_t kMaxTiles = 65535;  // T.800 Table A.5.
inline constexpr uint32_t kMaxComponents = 16384;
inline constexpr uint32_t kMaxResolutions = 11;
inline constexpr uint32_t kMaxLayers = 65535;
inline constexpr uint32_t kMaxRateVolumes = 64;
inline constexpr uint32_t kMaxListLength = 255;
inline constexpr uint32_t kMaxPrecinctSide = 32768;
inline constexpr uint32_t kMaxCodeblockSide = 1024;  // T.800 Table A.18, like the next.
inline constexpr uint32_t kMaxCodeblockArea = 4096;
inline constexpr uint32_t kMaxSamplingFactor = 4;

// The colour transform and the v210 layout each tie the first three components together.
inline constexpr uint16_t kJointComponents = 3;

// A rate limit's mask cannot name the others.
inline constexpr uint32_t kMaskedComponents = 16;

// The enclosing index of an outermost rate-control volume.
inline constexpr uint32_t kNoEnclosingVolume = 66;

enum class ProgressionOrder : uint32_t {
  LRCP = VELZO_J2K_ENC_PROGRESSION_LRCP,
  RLCP = VELZO_J2K_ENC_PROGRESSION_RLCP,
  RPCL = VELZO_J2K_ENC_PROGRESSION_RPCL,
  PCRL = VELZO_J2K_ENC_PROGRESSION_PCRL,
  CPRL = VELZO_J2K_ENC_PROGRESSION_CPRL,
};

constexpr bool isKnown(ProgressionOrder order) { return order <= ProgressionOrder::CPRL; }
// Both refuse an unknown order.
void checkProgressionOrder(ProgressionOrder order);
const char* progressionOrderName(ProgressionOrder order);

// What a limit pays for besides its packets: nothing, the headers of the tile-parts that hold only
// its components, or, for a limit on the whole codestream, every byte outside the packets.
enum class LimitOverhead : uint8_t { None, OwnTileParts, AllHeaders };
inline constexpr size_t kLimitOverheads = 3;

// A byte limit on some components and resolutions, up to and including one quality layer.
struct RateControlVolume {
  uint32_t componentMask = 0;  // As given; 0 means all.
  uint32_t resolutionMask = 0;
  uint64_t rateBytes = 0;
  bool isGlobal = false;  // The limit also pays for the codestream's headers.
  uint16_t layer = 0;
  uint64_t sequence = 0;  // The order in which the limits were set.

  // Filled by validation.
  uint32_t effectiveComponentMask = 0;
  uint32_t effectiveResolutionMask = 0;
  bool coversAllComponents = false;  // Then also those that no mask can name.
  uint16_t area = 0;
  uint32_t level = 0;  // Above the level of every volume that this one contains.
  uint32_t enclosingIndex = kNoEnclosingVolume;
  // By overhead, the tightest of the limits that other masks set on the same part of the image:
  // they hold as well. UINT64_MAX where there is none.
  std::array<uint64_t, kLimitOverheads> sharedLimits = {UINT64_MAX, UINT64_MAX, UINT64_MAX};

  LimitOverhead overhead() const {
    if (isGlobal) return LimitOverhead::AllHeaders;
    return componentMask != 0 ? LimitOverhead::OwnTileParts : LimitOverhead::None;
  }

  bool covers(uint32_t component, uint32_t resolution) const {
    const bool hasComponent = coversAllComponents || (component < kMaskedComponents &&
                                                      (effectiveComponentMask >> component & 1));
    return hasComponent && (effectiveResolutionMask >> resolution & 1);
  }
};

// All ends are exclusive, here and in TilePartVolume.
struct ProgressionOrderVolume {
  uint16_t componentBegin = 0;
  uint16_t componentEnd = kMaxComponents;
  uint8_t resolutionBegin = 0;
  uint8_t resolutionEnd = kMaxResolutions;
  uint16_t layerEnd = kMaxLayers;
  ProgressionOrder progressionOrder = ProgressionOrder::LRCP;

  bool covers(uint32_t component, uint32_t resolution) const {
    return component >= componentBegin && component < componentEnd &&
           resolution >= resolutionBegin && resolution < resolutionEnd;
  }
};

struct TilePartVolume {
  uint16_t componentBegin = 0;
  uint16_t componentEnd = kMaxComponents;
  uint8_t resolutionBegin = 0;
  uint8_t resolutionEnd = kMaxResolutions;
  uint16_t layerBegin = 0;
  uint16_t layerEnd = kMaxLayers;

  bool covers(uint32_t component, uint32_t resolution, uint32_t layer) const {
    return component >= componentBegin && component < componentEnd &&
           resolution >= resolutionBegin && resolution < resolutionEnd && layer >= layerBegin &&
           layer < layerEnd;
  }
};

// The text of one COM marker, without a terminator.
class Comment : public NamedBuffer<char> {
 public:
  // The marker's 16-bit length also counts itself and Rcom (T.800 A.9.2), which leaves a byte
  // spare. Latin text has no terminator there: a zero byte is no character of ISO/IEC 8859-15.
  static constexpr size_t kMaxLength = 65530;

  Comment(const HostAllocatorCallbacks& allocator, std::string_view text);
  Comment(const Comment& other) : Comment(other.allocator(), {other.data(), other.size()}) {}
  Comment(Comment&&) noexcept = default;
  Comment& operator=(const Comment&) = default;
};

using RateControlVolumes = StaticArray<RateControlVolume, kMaxRateVolumes>;

// Assignment duplicates everything, so a snapshot shares nothing with its source.
struct EncoderSettingsData {
  explicit EncoderSettingsData(const HostAllocatorCallbacks& allocator)
      : componentFormats(allocator), comments(allocator) {}

  Rect imageArea;
  Point tileOrigin;
  Size tileSize;  // 0 means a single tile on that axis.
  uint8_t resolutionCount = 5;
  Size codeblockSize{32, 32};
  Size precinctSize{256, 256};  // Resolution 0 uses half of it.
  bool lossless = false;
  float quantization = 1.0f;
  bool mct = false;
  bool sop = false;
  bool eph = false;
  bool tlm = false;
  uint8_t signalledBitDepth = 0;  // 0 signals each component's own.
  uint8_t guardBits = 2;
  uint16_t capabilities = 0;
  SamplesFormatType samplesFormatType = SamplesFormatType::None;
  NamedBuffer<ComponentFormat> componentFormats;  // Validation derives them from the type.
  RateControlVolumes rateControlVolumes{"rate control volumes"};
  uint64_t rateVolumeSequence = 0;
  bool fastMode = false;
  ProgressionOrder progressionOrder = ProgressionOrder::LRCP;
  StaticArray<ProgressionOrderVolume, kMaxListLength> progressionOrderVolumes{
      "progression order volumes"};
  bool defaultProgressionAdded = false;
  StaticArray<TilePartVolume, kMaxListLength> tileParts{"tile parts"};
  uint16_t layerCount = 1;
  Vector<Comment> comments;
};

}  // namespace velzo::j2k::enc::common
