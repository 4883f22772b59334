// The read side of a settings object: all that tier 2, images and encoders see of a snapshot.
#pragma once

#include "common/memory/ref.h"
#include "config/settings_data.h"

namespace velzo::j2k::enc::common {

// With a tile size of 0 completed: on that axis the one tile is the image.
struct ImageGeometry {
  Rect area;
  Point tileOrigin;
  Size tileSize;
  uint16_t componentCount = 0;
};

struct PrecinctAndCodeblockSize {
  Size precinct;
  Size codeblock;
};

// A prepared snapshot never changes, so any thread reads it without a lock.
class CommonSettings : public RefCounted {
 public:
  const EncoderSettingsData& data() const { return data_; }
  // Unique in the process, unlike the address.
  uint64_t settingsId() const { return settingsId_; }

  bool isV210() const { return data_.samplesFormatType == SamplesFormatType::V210; }
  bool hasRateLimits() const { return !data_.rateControlVolumes.empty(); }

  ImageGeometry getImageGeometry() const;
  uint16_t getComponentCount() const;
  Sampling getComponentSampling(uint16_t component) const;
  uint8_t getResolutionCount() const { return data_.resolutionCount; }
  // Refuses a precinct side below 2 above resolution 0.
  PrecinctAndCodeblockSize getPrecinctAndCodeblockSize(uint8_t resolution) const;

  // The depth that the codestream declares for a component.
  uint8_t getSignalledBitDepth(uint16_t component) const {
    return data_.signalledBitDepth ? data_.signalledBitDepth
                                   : data_.componentFormats[component].bitDepth;
  }

  // How far the sample readers shift a level-shifted sample left. Lossless coding has no step size
  // that could scale it to a greater signalled depth.
  uint32_t getSampleUpshift(uint16_t component) const {
    if (!data_.lossless) return 0;
    return getSignalledBitDepth(component) - data_.componentFormats[component].bitDepth;
  }

 protected:
  explicit CommonSettings(const HostAllocatorCallbacks& allocator);

  EncoderSettingsData data_;

 private:
  uint64_t settingsId_;
};

using PreparedSettings = Ref<const CommonSettings>;

// The last step of validation, supplied by those who know how the settings will be coded.
using FinalValidation = void (*)(const CommonSettings& settings);

}  // namespace velzo::j2k::enc::common
