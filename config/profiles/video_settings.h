// What the IMF and broadcast profiles share: 4:4:4 or 4:2:2 video within the rates of a level.
#pragma once

#include "config/profiles/restricted_settings.h"

namespace velzo::j2k::enc::common {

inline constexpr int32_t kMaxMainLevel = 11;
inline constexpr uint64_t kUnlimitedRate = 0;

struct VideoProfileLimits {
  const char* name;
  uint32_t capabilities;
  uint32_t maxResolutions;
  bool reversible;
  uint64_t maxSamplingRate;  // Per second, as is the bit rate.
  uint64_t maxBitRate;
  Freedoms freedoms;
};

class VideoSettings : public RestrictedSettings {
 protected:
  VideoSettings(const SettingsOwner& owner, const VideoProfileLimits& limits,
                float framesPerSecond);

  struct FormatRules {
    size_t maxComponents;  // A fourth is never subsampled.
    Bounds bitDepths;
    const char* refusal;
  };

  static void checkFormats(std::span<const ComponentFormat> formats, const FormatRules& rules);

 private:
  bool acceptsLayout(const LayoutTraits& layout) const final;
  void checkQuantization() const final;
  void applyProfileRules() final;

  void checkSamplingRate() const;

  uint64_t maxSamplingRate_;
  float framesPerSecond_;
};

void checkFrameRate(float framesPerSecond);
void checkMainLevel(int32_t level);
uint64_t maxSamplingRateOf(int32_t mainLevel);

}  // namespace velzo::j2k::enc::common
