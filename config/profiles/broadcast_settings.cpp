/*
 * Turns a broadcast profile id, main level and frame rate into a checked descriptor, and a
 * descriptor into settings that hold the profile's limits. The describe function has to come
 * first, because the constructor uses the level as a table index without checking it again. The
 * limits go to VideoSettings, which turns the bit rate into bytes per frame, while the table row
 * stays at hand for the tile grid.
 */
#include "config/profiles/broadcast_settings.h"

namespace velzo::j2k::enc::common {
namespace {

// Id, name, Rsiz, tile rows, tile columns, reversible.
constexpr BroadcastProfile kProfiles[] = {
    {VELZO_J2K_ENC_PROFILE_BROADCAST_IRREVERSIBLE_SINGLE_TILE,
     "Broadcast (irreversible, single-tile)", 0x0100, 1, 1, false},
    {VELZO_J2K_ENC_PROFILE_BROADCAST_IRREVERSIBLE_MULTI_GRID,
     "Broadcast (irreversible, multi-grid)", 0x0200, 2, 2, false},
    {VELZO_J2K_ENC_PROFILE_BROADCAST_IRREVERSIBLE_MULTI_STRIPES,
     "Broadcast (irreversible, multi-stripes)", 0x0200, 4, 1, false},
    {VELZO_J2K_ENC_PROFILE_BROADCAST_REVERSIBLE_SINGLE_TILE, "Broadcast (reversible, single-tile)",
     0x0300, 1, 1, true},
    {VELZO_J2K_ENC_PROFILE_BROADCAST_REVERSIBLE_MULTI_GRID, "Broadcast (reversible, multi-grid)",
     0x0300, 2, 2, true},
    {VELZO_J2K_ENC_PROFILE_BROADCAST_REVERSIBLE_MULTI_STRIPES,
     "Broadcast (reversible, multi-stripes)", 0x0300, 4, 1, true},
};

// Indexed by main level, in megabits per second. The entry for level 0 is also multiplied by kMega
// before it is compared with kUnlimitedRate, so that constant must be a value which the product
// leaves unchanged.
constexpr uint64_t kMegabitsByLevel[kMaxMainLevel + 1] = {
    kUnlimitedRate, 200, 200, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200};

// The reversible profiles have two levels, with one sampling rate.
constexpr int32_t kReversibleLevel = 6;
constexpr int32_t kUnlimitedReversibleLevel = 7;
// Takes the place of the main level's own rate, which would be 1200 million samples at level 6 and
// 2400 million at level 7.
constexpr uint64_t kReversibleSamplingRate = 520 * kMega;

constexpr uint32_t kMaxResolutionCount = 6;
constexpr Bounds kCodeblockWidths{32, 128};
constexpr Bounds kCodeblockHeights{32, 64};

VideoProfileLimits makeBroadcastProfileLimits(const BroadcastProfile& profile, int32_t level) {
  const bool anyBitRate = profile.reversible && level == kUnlimitedReversibleLevel;
  // The bases leave the low four bits clear for the level, so 0x0100 at level 6 becomes 0x0106. A
  // reversible profile gets 1600 megabits per second at level 6 and no limit at level 7.
  return {
      .name = profile.name,
      .capabilities = static_cast<uint32_t>(profile.capabilitiesBase | level),
      .maxResolutions = kMaxResolutionCount,
      .reversible = profile.reversible,
      .maxSamplingRate = profile.reversible ? kReversibleSamplingRate : maxSamplingRateOf(level),
      .maxBitRate = anyBitRate ? kUnlimitedRate : kMegabitsByLevel[level] * kMega,
      .freedoms = {.codeblockSize = true}};
}

}  // namespace

const BroadcastProfile* findBroadcastProfile(int32_t id) { return findProfile(kProfiles, id); }

ProfileDescriptor describeBroadcastProfile(int32_t profile, int32_t level, float framesPerSecond) {
  checkFrameRate(framesPerSecond);
  const BroadcastProfile* row = findBroadcastProfile(profile);
  if (!row) fail(ErrorCode::InvalidArgument, "Entered invalid broadcast profile.");
  if (row->reversible && level != kReversibleLevel && level != kUnlimitedReversibleLevel) {
    fail(ErrorCode::InvalidArgument,
         "Allowed values of parameter main level for reversible profiles are 6 or 7.");
  }
  checkMainLevel(level);
  return {.profile = profile, .level = level, .framesPerSecond = framesPerSecond};
}

BroadcastSettings::BroadcastSettings(const SettingsOwner& owner, const BroadcastProfile& profile,
                                     const ProfileDescriptor& descriptor)
    : VideoSettings(owner, makeBroadcastProfileLimits(profile, descriptor.level),
                    descriptor.framesPerSecond),
      profile_(profile) {}

Size BroadcastSettings::chooseTileSize(Size image) const {
  // Without this check the divisions below would round down and leave a remainder for extra tiles:
  // 1082 rows in four stripes would give tiles of 270 rows and a fifth stripe of 2. A 1920x1080
  // image in the 2x2 grid has tiles of 960x540.
  if (image.width % profile_.tileColumns != 0 || image.height % profile_.tileRows != 0) {
    fail(ErrorCode::InvalidArgument, "Image size not aligned to number of tiles.");
  }
  return {image.width / profile_.tileColumns, image.height / profile_.tileRows};
}

void BroadcastSettings::checkComponentFormats(std::span<const ComponentFormat> formats) const {
  checkFormats(
      formats,
      {.maxComponents = 4, .bitDepths = {8, 12}, .refusal = "Broadcast profile not supported"});
}

void BroadcastSettings::checkCodeblockSize(Size size) const {
  checkCodeblockSide("width", size.width, kCodeblockWidths);
  checkCodeblockSide("height", size.height, kCodeblockHeights);
}

}  // namespace velzo::j2k::enc::common
