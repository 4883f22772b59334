/*
 * Checks an IMF profile id with its levels and frame rate, and builds settings whose limits come
 * from three places: the table row gives image size, tile side and resolutions, the main level
 * gives the sampling rate, and the sub level the bit rate. The descriptor has to be checked before
 * the constructor sees it, since both levels serve there as table indexes.
 */
#include "config/profiles/imf_settings.h"

namespace velzo::j2k::enc::common {
namespace {

constexpr Size k2K{2048, 1556};
constexpr Size k4K{4096, 3112};
constexpr Size k8K{8192, 6224};

// Id, name, Rsiz, largest image, tile side, most resolutions, reversible.
constexpr ImfProfile kProfiles[] = {
    {VELZO_J2K_ENC_PROFILE_IMF_2K_IRREVERSIBLE_SINGLE_TILE, "IMF (2K, irreversible, single-tile)",
     0x0400, k2K, 0, 6, false},
    {VELZO_J2K_ENC_PROFILE_IMF_4K_IRREVERSIBLE_SINGLE_TILE, "IMF (4K, irreversible, single-tile)",
     0x0500, k4K, 0, 7, false},
    {VELZO_J2K_ENC_PROFILE_IMF_8K_IRREVERSIBLE_SINGLE_TILE, "IMF (8K, irreversible, single-tile)",
     0x0600, k8K, 0, 8, false},
    {VELZO_J2K_ENC_PROFILE_IMF_2K_REVERSIBLE_SINGLE_TILE, "IMF (2K, reversible, single-tile)",
     0x0700, k2K, 0, 6, true},
    {VELZO_J2K_ENC_PROFILE_IMF_2K_REVERSIBLE_MULTI_TILE_1024,
     "IMF (2K, reversible, multi-tile-1024)", 0x0700, k2K, 1024, 5, true},
    {VELZO_J2K_ENC_PROFILE_IMF_4K_REVERSIBLE_SINGLE_TILE, "IMF (4K, reversible, single-tile)",
     0x0800, k4K, 0, 7, true},
    {VELZO_J2K_ENC_PROFILE_IMF_4K_REVERSIBLE_MULTI_TILE_1024,
     "IMF (4K, reversible, multi-tile-1024)", 0x0800, k4K, 1024, 5, true},
    {VELZO_J2K_ENC_PROFILE_IMF_4K_REVERSIBLE_MULTI_TILE_2048,
     "IMF (4K, reversible, multi-tile-2048)", 0x0800, k4K, 2048, 6, true},
    {VELZO_J2K_ENC_PROFILE_IMF_8K_REVERSIBLE_SINGLE_TILE, "IMF (8K, reversible, single-tile)",
     0x0900, k8K, 0, 8, true},
    {VELZO_J2K_ENC_PROFILE_IMF_8K_REVERSIBLE_MULTI_TILE_1024,
     "IMF (8K, reversible, multi-tile-1024)", 0x0900, k8K, 1024, 5, true},
    {VELZO_J2K_ENC_PROFILE_IMF_8K_REVERSIBLE_MULTI_TILE_2048,
     "IMF (8K, reversible, multi-tile-2048)", 0x0900, k8K, 2048, 6, true},
    {VELZO_J2K_ENC_PROFILE_IMF_8K_REVERSIBLE_MULTI_TILE_4096,
     "IMF (8K, reversible, multi-tile-4096)", 0x0900, k8K, 4096, 7, true},
};

constexpr int32_t kMaxSubLevel = 9;
constexpr uint64_t kMegabitsBySubLevel[kMaxSubLevel + 1] = {
    kUnlimitedRate, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200};
// The highest sub level for each main level: at main level 4 it is 2, which stands for 400
// megabits per second. Main level 0 admits all the sub levels.
constexpr int32_t kMaxSubLevelByMainLevel[kMaxMainLevel + 1] = {
    kMaxSubLevel, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Rsiz holds the main level in its lowest four bits, and the sub level in the next four.
VideoProfileLimits makeImfProfileLimits(const ImfProfile& profile, int32_t level,
                                        int32_t subLevel) {
  // Main level 4 and sub level 2 turn 0x0500 into 0x0524. Each fits its four bits, as the tables
  // end at 11 and 9.
  return {.name = profile.name,
          .capabilities = static_cast<uint32_t>(profile.capabilitiesBase | subLevel << 4 | level),
          .maxResolutions = profile.maxResolutions,
          .reversible = profile.reversible,
          .maxSamplingRate = maxSamplingRateOf(level),
          .maxBitRate = kMegabitsBySubLevel[subLevel] * kMega};
}

}  // namespace

const ImfProfile* findImfProfile(int32_t id) { return findProfile(kProfiles, id); }

ProfileDescriptor describeImfProfile(int32_t profile, int32_t level, int32_t subLevel,
                                     float framesPerSecond) {
  checkFrameRate(framesPerSecond);
  if (!findImfProfile(profile)) {
    fail(ErrorCode::InvalidArgument,
         "Entered invalid imf profile, mainlevel, sublevel or frames per second parameter.");
  }
  // Comes before the sub level's check, which uses the main level as an index. It also turns away
  // kNoLevel.
  checkMainLevel(level);
  if (subLevel < 0 || subLevel > kMaxSubLevelByMainLevel[level]) {
    fail(ErrorCode::InvalidArgument,
         "Allowed values of parameter sub level for parameter main value ", level, " are <0,",
         kMaxSubLevelByMainLevel[level], ">.");
  }
  return {profile, level, subLevel, framesPerSecond};
}

IMFSettings::IMFSettings(const SettingsOwner& owner, const ImfProfile& profile,
                         const ProfileDescriptor& descriptor)
    : VideoSettings(owner, makeImfProfileLimits(profile, descriptor.level, descriptor.subLevel),
                    descriptor.framesPerSecond),
      profile_(profile) {}

Size IMFSettings::chooseTileSize(Size image) const {
  if (image.width > profile_.maxSize.width || image.height > profile_.maxSize.height) {
    fail(ErrorCode::InvalidArgument, "Image size is bigger tham maximum allowed for profile ",
         profileName(), ".");
  }
  // The tile side is fixed whatever the image: 3840x2160 with a side of 1024 has four columns and
  // three rows of tiles, those at the right and bottom edges being cut short. Unlike the broadcast
  // grid, this needs no divisible image size.
  return profile_.tileSide == 0 ? image : Size{profile_.tileSide, profile_.tileSide};
}

// Three is also the least that checkFormats takes, so an IMF image has exactly three components.
void IMFSettings::checkComponentFormats(std::span<const ComponentFormat> formats) const {
  checkFormats(formats,
               {.maxComponents = 3, .bitDepths = {8, 16}, .refusal = "IMF profile not supported"});
}

}  // namespace velzo::j2k::enc::common
