// What only the settings as a whole can tell, checked once when a snapshot is prepared.
#include "common/grid.h"
#include "config/encoder_settings.h"

namespace velzo::j2k::enc::common {
namespace {

// The default volume copies progressionOrder as it stands at this call, so any step that changes
// the order has to run earlier. The flag records that the volume was added here rather than
// configured.
void addDefaultVolumes(EncoderSettingsData& data) {
  if (data.progressionOrderVolumes.empty()) {
    data.progressionOrderVolumes.push({.progressionOrder = data.progressionOrder});
    data.defaultProgressionAdded = true;
  }
  if (data.tileParts.empty()) data.tileParts.push({});
}

// A component's grid can miss a thin tile altogether (T.800 B-12). Decoders read a tile that only
// some components miss, but refuse the whole codestream for one that holds no sample at all.
void validateTilesHoldSamples(const CommonSettings& settings) {
  const ImageGeometry image = settings.getImageGeometry();
  // One component with a sample is enough. With a sampling of 2, a tile from x 5 to 6 maps to
  // ceil(5/2) = 3 up to ceil(6/2) = 3 and is empty, while one from 6 to 7 maps to 3 up to 4 and
  // holds a column.
  auto holdsSamples = [&](const Rect& tile) {
    for (uint16_t component = 0; component < image.componentCount; ++component) {
      const Sampling sampling = settings.getComponentSampling(component);
      if (!tile.subsampled(sampling.x, sampling.y).empty()) return true;
    }
    return false;
  };
  const Grid tiles(image.area, image.tileSize, image.tileOrigin);
  for (uint64_t index = 0; index < tiles.count(); ++index) {
    const Rect tile = tiles[index];
    if (holdsSamples(tile)) continue;
    fail(ErrorCode::Unsupported, "Tile ", index, " at (", tile.x0, ",", tile.y0, ")-(", tile.x1,
         ",", tile.y1, ") holds no sample of any component.");
  }
}

void validateTiling(const CommonSettings& settings) {
  const auto [area, origin, tileSize, componentCount] = settings.getImageGeometry();
  if (area.empty()) fail(ErrorCode::InvalidArgument, "Image area cannot be empty.");
  if (origin.x > area.x0 || origin.y > area.y0) {
    fail(ErrorCode::InvalidArgument, "Tile origin (", origin.x, ",", origin.y,
         ") cannot exceed image origin (", area.x0, ",", area.y0, ").");
  }

  // The origin check above keeps these differences from going below zero. Tiles count from the
  // tile origin, not from the image's left edge: with origin 0, x1 1920 and width 512 there are 4
  // columns, the last only partly filled.
  const uint64_t columns = ceilDiv(area.x1 - origin.x, tileSize.width);
  const uint64_t rows = ceilDiv(area.y1 - origin.y, tileSize.height);
  if (columns * rows > kMaxTiles) {
    fail(ErrorCode::Unsupported, "Invalid number of tiles: ", columns, "x", rows,
         " (maximum number of tiles is ", kMaxTiles, ")");
  }
  if (settings.isV210() && columns * rows > 1) {
    fail(ErrorCode::InvalidArgument,
         "Multiple tiles not supported when using v210 format of input samples.");
  }
  // Runs last because it may visit every tile, and the limit above bounds that walk.
  validateTilesHoldSamples(settings);
}

void validateMct(const CommonSettings& settings) {
  if (!settings.data().mct) return;
  if (settings.getComponentCount() < kJointComponents) {
    fail(ErrorCode::InvalidArgument,
         "MCT can be used only when at least 3 color components are present.");
  }
  // The transform combines three samples at the same position, so their grids must coincide.
  // Chroma subsampled 2x2 beside full-size luma fails here. Components after the third may differ.
  const Sampling first = settings.getComponentSampling(0);
  if (settings.getComponentSampling(1) != first || settings.getComponentSampling(2) != first) {
    fail(ErrorCode::InvalidArgument,
         "When MCT is used the first 3 color components must have the same sampling factors.");
  }
}

// Resolution 0 halves the precinct. With further resolutions, those refuse a side of 1 themselves.
void validateLowestPrecinct(const EncoderSettingsData& data) {
  if (data.resolutionCount == 1 &&
      std::min(data.precinctSize.width, data.precinctSize.height) < 2) {
    fail(ErrorCode::InvalidArgument, "Precinct width and height must be at least 2.");
  }
}

// A container holds its sample in bits bit_shift to bit_shift + bit_depth - 1. Bits beyond it would
// be read as copies of its top bit: samples that the caller never gave. A v210 word holds three
// samples, which its own reader takes apart.
void validateSampleBits(const CommonSettings& settings) {
  if (settings.isV210()) return;
  const auto& formats = settings.data().componentFormats;
  for (size_t component = 0; component < formats.size(); ++component) {
    const ComponentFormat& format = formats[component];
    // A depth of 12 with a shift of 4 ends exactly at bit 16 of a two-byte container and passes; a
    // shift of 5 would need 17 bits and fails.
    if (format.bitShift + format.bitDepth <= 8 * bytesPerSample(format.dataType)) continue;
    fail(ErrorCode::InvalidArgument, "Component #", component, " with bit depth ", format.bitDepth,
         " and bit shift ", format.bitShift, " reaches past its ", dataTypeName(format.dataType),
         " container.");
  }
}

// Which packets the progression has reached. Every volume begins at layer 0, so a count of layers
// for each component and resolution tells it all.
class PacketCoverage {
 public:
  PacketCoverage(const CommonSettings& settings, const HostAllocatorCallbacks& allocator)
      : componentCount_(settings.getComponentCount()),
        resolutionCount_(settings.getResolutionCount()),
        layerCount_(settings.data().layerCount),
        layers_(allocator) {
    layers_.assign(size_t{componentCount_} * resolutionCount_, 0);
  }

  // Whether the volume reaches a packet that none before it has.
  bool add(const ProgressionOrderVolume& volume) {
    // Volumes may name ends beyond what the image has. Clamping them keeps the index into layers_
    // in range, and a volume that begins at or past a clamped end simply adds nothing.
    const size_t componentEnd = std::min(volume.componentEnd, componentCount_);
    const size_t resolutionEnd = std::min(volume.resolutionEnd, resolutionCount_);
    const uint16_t layerEnd = std::min(volume.layerEnd, layerCount_);
    bool added = false;
    for (size_t component = volume.componentBegin; component < componentEnd; ++component) {
      for (size_t resolution = volume.resolutionBegin; resolution < resolutionEnd; ++resolution) {
        uint16_t& layers = layers_[component * resolutionCount_ + resolution];
        // Compared before the maximum is stored, or nothing would ever count as new. With 3
        // layers, a volume up to layer 2 raises 0 to 2, a second one up to 3 adds layer 2, and a
        // third up to 1 adds nothing.
        added |= layerEnd > layers;
        layers = std::max(layers, layerEnd);
      }
    }
    return added;
  }

  void checkComplete() const {
    for (size_t index = 0; index < layers_.size(); ++index) {
      // Counts never exceed layerCount_, since add clamps them, so anything unequal is short. The
      // count is also the number of the first missing layer. With 6 resolutions, index 8 is
      // component 1, resolution 2.
      if (layers_[index] == layerCount_) continue;
      fail(ErrorCode::Unsupported,
           "Creation of incomplete codestream not supported yet. Packets of component ",
           index / resolutionCount_, " resolution ", index % resolutionCount_, " and layer ",
           layers_[index], " would not be written to codestream.",
           " => Check your progression order volumes configuration!");
    }
  }

 private:
  uint16_t componentCount_;
  uint8_t resolutionCount_;
  uint16_t layerCount_;
  NamedBuffer<uint16_t> layers_;
};

}  // namespace

// The first call that succeeds does the work and later ones return at once. prepared_ is set only
// after both validations, so a failure leaves the settings unprepared. finalValidation runs with
// the lock held and sees the defaults and the layer count already filled in.
void EncoderSettings::prepare(FinalValidation finalValidation) {
  ScopedLock lock(lock_);
  if (prepared_) return;
  validate();
  if (finalValidation) finalValidation(*this);
  prepared_ = true;
  if (Logger::enabled(LogLevel::Info)) owner_.logger.log(LogLevel::Info, toString());
}

void EncoderSettings::validate() {
  validateComponentFormats();
  applyProfileRules();
  addDefaultVolumes(data_);
  validateTiling(*this);
  validateMct(*this);
  // The layer count comes from the rate control volumes, so this must precede the progression
  // check, which measures coverage against it, and the fast mode check below.
  data_.layerCount = validateRateControlVolumes(data_.rateControlVolumes, getComponentCount(),
                                                data_.resolutionCount);
  validateProgressionVolumes();
  if (data_.layerCount > 1 && data_.fastMode) {
    fail(ErrorCode::Unsupported,
         "Fast rate hint mode unsupported on multiple layered rate limits.");
  }
  checkProgressionOrder(data_.progressionOrder);
  validateLowestPrecinct(data_);
}

void EncoderSettings::validateComponentFormats() {
  // Formats that were set per component take precedence. The samples format type is consulted, and
  // required, only when there are none.
  if (data_.componentFormats.empty()) {
    if (data_.samplesFormatType == SamplesFormatType::None) {
      fail(ErrorCode::InvalidState, "Format of input samples wasn't selected.");
    }
    setSampleFormat(data_.componentFormats, data_.samplesFormatType, data_.imageArea.size());
  }
  validateSampleBits(*this);
}

void EncoderSettings::validateProgressionVolumes() const {
  PacketCoverage coverage(*this, owner_.allocator);
  for (size_t index = 0; index < data_.progressionOrderVolumes.size(); ++index) {
    const ProgressionOrderVolume& volume = data_.progressionOrderVolumes[index];
    // A volume is reported as empty also when earlier volumes already reached all of its packets.
    // That is harmless to the codestream and only warned about, whereas packets that no volume
    // reaches make checkComplete fail.
    if (coverage.add(volume)) continue;
    owner_.logger.warning("Progression order volume no. ", index, " (comp_begin-comp_end ",
                          volume.componentBegin, "-", volume.componentEnd, "; res_begin-res_end ",
                          volume.resolutionBegin, "-", volume.resolutionEnd, "; layer_end ",
                          volume.layerEnd, ") is empty! => If that's not intended, please check ",
                          "your progression order volumes configuration.");
  }
  coverage.checkComplete();
}

}  // namespace velzo::j2k::enc::common
