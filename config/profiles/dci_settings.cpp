/*
 * Holds the two cinema profiles to their frame rates, image sizes and byte budgets, and lays out
 * their tile-parts. A descriptor is checked first, and from its frame rate the constructor derives
 * one budget for the whole frame, kept by the base class, and one for each component, kept here.
 * Once the caller's settings are finished, applyProfileRules adds the tile-parts, the rate volumes
 * and, for 4K, the progression volumes.
 */
#include "config/profiles/dci_settings.h"

namespace velzo::j2k::enc::common {
namespace {

// Id, name, Rsiz, largest image, resolutions, 4K.
constexpr DciProfile kProfiles[] = {
    {VELZO_J2K_ENC_PROFILE_DCI_2K, "DCI (2K)", 3, {2048, 1080}, {1, 6}, false},
    {VELZO_J2K_ENC_PROFILE_DCI_4K, "DCI (4K)", 4, {4096, 2160}, {2, 7}, true},
};

constexpr uint16_t kComponentCount = 3;
constexpr float kFrameRate = 24;
constexpr float kHighFrameRate = 48;  // 2K only.
constexpr uint64_t kFrameBitRate = 250 * kMega;
constexpr uint64_t kComponentBitRate = 200 * kMega;

// At 24 frames per second 250 megabits come to 1302083 bytes per frame, and at 48 to 651041, the
// fraction being dropped.
ProfileLimits makeDciProfileLimits(const DciProfile& profile, float framesPerSecond) {
  return {.name = profile.name,
          .capabilities = profile.capabilities,
          .resolutions = profile.resolutions,
          .maxFrameBytes = bytesPerFrame(kFrameBitRate, framesPerSecond),
          .freedoms = {.guardBits = true, .signalledBitDepth = true, .fastMode = true}};
}

}  // namespace

const DciProfile* findDciProfile(int32_t id) { return findProfile(kProfiles, id); }

ProfileDescriptor describeDciProfile(int32_t profile, float framesPerSecond) {
  const DciProfile* row = findDciProfile(profile);
  if (!row) fail(ErrorCode::InvalidArgument, "Entered invalid dci profile.");
  // NaN is unequal to every number, so the comparisons here and below refuse it without a check of
  // its own.
  if (row->is4K && framesPerSecond != kFrameRate) {
    fail(ErrorCode::InvalidArgument, "Number of frames per second for 4K DCI profile is 24");
  }
  if (framesPerSecond != kFrameRate && framesPerSecond != kHighFrameRate) {
    fail(ErrorCode::InvalidArgument, "Number of frames per second for 2K DCI profile is 24 or 48");
  }
  return {.profile = profile, .framesPerSecond = framesPerSecond};
}

DCISettings::DCISettings(const SettingsOwner& owner, const DciProfile& profile,
                         const ProfileDescriptor& descriptor)
    : RestrictedSettings(owner, makeDciProfileLimits(profile, descriptor.framesPerSecond)),
      profile_(profile),
      maxComponentBytes_(bytesPerFrame(kComponentBitRate, descriptor.framesPerSecond)) {}

Size DCISettings::chooseTileSize(Size image) const {
  const Size max = profile_.maxSize;
  if (image.width > max.width || image.height > max.height) {
    fail(ErrorCode::InvalidArgument, "Max image size is ", max.width, "x", max.height,
         ", but was given ", image.width, "x", image.height, ".");
  }
  return image;
}

bool DCISettings::acceptsLayout(const LayoutTraits& layout) const {
  return layout.componentCount == kComponentCount;
}

void DCISettings::checkComponentFormats(std::span<const ComponentFormat> formats) const {
  if (formats.size() != kComponentCount) {
    fail(ErrorCode::InvalidArgument, "DCI supports images with only 3 components.");
  }
}

void DCISettings::applyProfileRules() {
  const uint8_t resolutions = data_.resolutionCount;
  if (profile_.is4K) {
    // A 2K projector reads the first three tile-parts and skips the rest.
    addProgression(0, resolutions - 1);
    // With six resolutions the call above covers 0 to 4, and this one only resolution 5. The
    // profile's minimum of two resolutions keeps the first range from being empty.
    addProgression(resolutions - 1, resolutions);
  } else {
    addTileParts(0, resolutions);
  }

  // Runs before the component volumes are added, so that it looks only at limits the caller has
  // set.
  addFrameBudget();
  // For 4K, one bit for each resolution: six of them give 0x3f.
  const uint32_t resolutionMask = profile_.is4K ? (1u << resolutions) - 1 : 0;
  for (uint32_t component = 0; component < kComponentCount; ++component) {
    addRateControlVolume(data_, {1u << component, resolutionMask, maxComponentBytes_});
  }
}

// Pairs the tile-parts with a progression volume over the same half-open range of resolutions, so
// the two must change together.
void DCISettings::addProgression(uint8_t resolutionBegin, uint8_t resolutionEnd) {
  addTileParts(resolutionBegin, resolutionEnd);
  data_.progressionOrderVolumes.push({.componentEnd = kComponentCount,
                                      .resolutionBegin = resolutionBegin,
                                      .resolutionEnd = resolutionEnd,
                                      .layerEnd = 1,
                                      .progressionOrder = ProgressionOrder::CPRL});
}

}  // namespace velzo::j2k::enc::common
