#include "config/encoder_settings.h"

#include <algorithm>
#include <bit>

#include "config/number_text.h"

namespace velzo::j2k::enc::common {
namespace {

// T.800 Table A.18.
constexpr Bounds kCodeblockSides{4, kMaxCodeblockSide};

void checkPowerOfTwo(const char* what, const char* side, uint32_t length) {
  if (!std::has_single_bit(length)) {
    fail(ErrorCode::InvalidArgument, what, " ", side, " must be power of two.");
  }
}

std::array<std::pair<const char*, uint32_t>, 2> sidesOf(Size size) {
  return {{{"width", size.width}, {"height", size.height}}};
}

void validatePrecinctSize(Size size) {
  for (auto [side, length] : sidesOf(size)) {
    checkPowerOfTwo("Precinct", side, length);
    if (length > kMaxPrecinctSide) {
      fail(ErrorCode::InvalidArgument, "Precinct ", side, " cannot exceed ", kMaxPrecinctSide, ".");
    }
  }
}

void validateCodeblockSize(Size size) {
  for (auto [side, length] : sidesOf(size)) {
    checkPowerOfTwo("Codeblock", side, length);
    checkCodeblockSide(side, length, kCodeblockSides);
  }
  if (size.width * size.height > kMaxCodeblockArea) {
    fail(ErrorCode::InvalidArgument, "Codeblock size cannot exceed ", kMaxCodeblockArea, ".");
  }
}

// What validators read as a control character: tab, line feed and carriage return are text. Bytes
// 0x80 to 0x9F pass although they are no Latin characters, since callers write UTF-8 text.
bool isControlCharacter(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return (code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0x7F;
}

// T.800 A.9.2: a COM marker holds at least one byte of text.
void validateComment(std::string_view text) {
  if (text.empty()) {
    fail(ErrorCode::InvalidArgument, "Comment has 0 characters but needs at least 1.");
  }
  if (text.size() > Comment::kMaxLength) {
    fail(ErrorCode::InvalidArgument, "Comment has ", text.size(), " characters but cannot exceed ",
         Comment::kMaxLength, ".");
  }
  const auto control = std::ranges::find_if(text, isControlCharacter);
  if (control != text.end()) {
    const auto code = static_cast<unsigned char>(*control);
    fail(ErrorCode::InvalidArgument, "Comment has control character 0x",
         NumberText::hexadecimal(code).view(), " at position ", control - text.begin(),
         " (counted from 0) but cannot hold any other than tab, line feed and carriage return.");
  }
}

const char* inclusion(bool included) { return included ? "included" : "not included"; }

}  // namespace

void checkCodeblockSide(const char* side, uint32_t length, Bounds bounds) {
  if (!bounds.contain(length)) {
    fail(ErrorCode::InvalidArgument, "Codeblock ", side, " must be in range (", bounds.min, ", ",
         bounds.max, ").");
  }
}

EncoderSettings::EncoderSettings(const SettingsOwner& owner, const char* profileName,
                                 const Freedoms& freedoms)
    : CommonSettings(owner.allocator),
      owner_(owner),
      profileName_(profileName),
      freedoms_(freedoms),
      dumpText_(owner.allocator) {}

void EncoderSettings::ensureModifiable() const {
  if (prepared_) {
    fail(ErrorCode::InvalidState,
         "Cannot modify encoder settings which were used for image encoding.");
  }
}

template <class... Pieces>
void EncoderSettings::ensureAllowed(bool allowed, const Pieces&... refusal) const {
  ensureModifiable();
  if (!allowed) {
    fail(ErrorCode::InvalidArgument, "Profile ", profileName_, " doesn't support", refusal...);
  }
}

void EncoderSettings::copyFrom(const EncoderSettings& source) {
  ensureModifiable();
  data_ = source.data_;
}

void EncoderSettings::setImageArea(const Rect& area) {
  ensureModifiable();
  data_.tileSize = tileSizeFor(area);
  data_.imageArea = area;
}

void EncoderSettings::setTileOrigin(Point origin) {
  ensureAllowed(freedoms_.structure, " tile origin x = ", origin.x, "and y = ", origin.y, ".");
  data_.tileOrigin = origin;
}

void EncoderSettings::setTileSize(Size size) {
  ensureAllowed(freedoms_.structure, " tile size ", size.width, "x", size.height, ".");
  data_.tileSize = size;
}

void EncoderSettings::setSamplesFormatType(SamplesFormatType type) {
  ensureAllowed(acceptsLayout(layoutTraits(type)), " ", samplesFormatTypeName(type), " .");
  data_.samplesFormatType = type;
  data_.componentFormats.clear();
}

void EncoderSettings::setComponentFormats(std::span<const ComponentFormat> formats) {
  ensureModifiable();
  checkComponentFormats(formats);
  data_.componentFormats.resize(formats.size());
  std::copy(formats.begin(), formats.end(), data_.componentFormats.begin());
  data_.samplesFormatType = SamplesFormatType::None;
}

void EncoderSettings::setSignalledBitDepth(uint8_t bitDepth) {
  ensureAllowed(freedoms_.signalledBitDepth, " using signalized bit depth.");
  data_.signalledBitDepth = bitDepth;
}

void EncoderSettings::setLossless(bool lossless) {
  ensureAllowed(freedoms_.structure, lossless ? " lossless" : " lossy", " setting.");
  data_.lossless = lossless;
}

void EncoderSettings::setQuantization(float quantization) {
  ensureModifiable();
  checkQuantization();
  data_.quantization = quantization;
}

void EncoderSettings::setMct(bool mct) {
  ensureModifiable();
  data_.mct = mct;
}

void EncoderSettings::setGuardBits(uint8_t guardBits) {
  ensureAllowed(freedoms_.guardBits, " ", guardBits, " guard bits.");
  data_.guardBits = guardBits;
}

void EncoderSettings::setResolutions(uint8_t count) {
  ensureModifiable();
  checkResolutions(count);
  data_.resolutionCount = count;
}

void EncoderSettings::setPrecinctSize(Size size) {
  ensureAllowed(freedoms_.structure, " precinct size ", size.width, "x", size.height, ".");
  validatePrecinctSize(size);
  data_.precinctSize = size;
}

void EncoderSettings::setCodeblockSize(Size size) {
  ensureAllowed(freedoms_.codeblockSize, " codeblock size ", size.width, "x", size.height, ".");
  checkCodeblockSize(size);
  validateCodeblockSize(size);
  data_.codeblockSize = size;
}

void EncoderSettings::addRateLimit(const RateLimit& limit) {
  ensureModifiable();
  checkRateLimit(limit);
  addRateControlVolume(data_, limit);
}

void EncoderSettings::setFastMode(bool fastMode) {
  ensureAllowed(freedoms_.fastMode, fastMode ? " using" : " not using", " dynamic rate control.");
  data_.fastMode = fastMode;
}

void EncoderSettings::setProgressionOrder(ProgressionOrder order) {
  if (isKnown(order)) {
    ensureAllowed(freedoms_.structure, " PO_", progressionOrderName(order), " progression order.");
  } else {
    ensureAllowed(freedoms_.structure, " Unknown progression order progression order.");
  }
  data_.progressionOrder = order;
}

void EncoderSettings::addProgressionOrderVolume(const ProgressionOrderVolume& volume) {
  ensureAllowed(freedoms_.structure, " adding progression order volumes.");
  data_.progressionOrderVolumes.push(volume);
}

void EncoderSettings::resetProgressionOrderVolumes() {
  ensureAllowed(freedoms_.structure, " resetting progression order volumes.");
  data_.progressionOrderVolumes.clear();
}

void EncoderSettings::addTilePart(const TilePartVolume& volume) {
  ensureAllowed(freedoms_.structure, " adding tile parts.");
  data_.tileParts.push(volume);
}

void EncoderSettings::resetTileParts() {
  ensureAllowed(freedoms_.structure, " resetting tile parts.");
  data_.tileParts.clear();
}

void EncoderSettings::setCapabilities(uint16_t capabilities) {
  ensureAllowed(freedoms_.structure, " using custom capabilities.");
  data_.capabilities = capabilities;
}

void EncoderSettings::setSop(bool sop) {
  ensureAllowed(freedoms_.structure, " ", inclusion(sop), " sop marker.");
  data_.sop = sop;
}

void EncoderSettings::setEph(bool eph) {
  ensureAllowed(freedoms_.structure, inclusion(eph), " eph marker.");
  data_.eph = eph;
}

void EncoderSettings::setTlm(bool tlm) {
  ensureAllowed(freedoms_.structure, inclusion(tlm), " tlm marker.");
  data_.tlm = tlm;
}

void EncoderSettings::addComment(std::string_view text) {
  ensureAllowed(freedoms_.structure, " adding comment: \"", text, "\".");
  validateComment(text);
  if (data_.comments.size() == kMaxListLength) {
    fail(ErrorCode::InvalidState, "Maximum number of comments exceeded.");
  }
  data_.comments.emplace_back(owner_.allocator, text);
}

}  // namespace velzo::j2k::enc::common
