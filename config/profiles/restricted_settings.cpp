/*
 * Fixes the values that these profiles leave no choice in, checks the caller's resolutions and
 * rate limits against the profile's, and lets derived classes add tile-parts and a frame budget.
 * Those additions belong in applyProfileRules, when the component count and the caller's limits
 * are settled.
 */
#include "config/profiles/restricted_settings.h"

namespace velzo::j2k::enc::common {

RestrictedSettings::RestrictedSettings(const SettingsOwner& owner, const ProfileLimits& limits)
    : EncoderSettings(owner, limits.name, limits.freedoms),
      resolutions_(limits.resolutions),
      maxFrameBytes_(limits.maxFrameBytes) {
  // Written straight to data_, since the matching setters belong to the structure freedom, which a
  // profile may withhold.
  data_.capabilities = static_cast<uint16_t>(limits.capabilities);
  data_.progressionOrder = ProgressionOrder::CPRL;
  data_.tlm = true;
}

// The origin is checked here because chooseTileSize receives only the size.
Size RestrictedSettings::tileSizeFor(const Rect& imageArea) const {
  if (imageArea.origin() != Point{}) fail(ErrorCode::InvalidArgument, "Image origin must be 0.");
  return chooseTileSize(imageArea.size());
}

void RestrictedSettings::checkResolutions(uint8_t count) const {
  if (!resolutions_.contain(count)) {
    fail(ErrorCode::InvalidArgument, "Number of resolutions must be within range <",
         resolutions_.min, ", ", resolutions_.max, ">.");
  }
}

void RestrictedSettings::checkRateLimit(const RateLimit& limit) const {
  if (limit.hasMasks() || limit.isLayerLimit) {
    fail(ErrorCode::Unsupported, "Profile ", profileName(),
         " doesn't support rate control volumes for specific component(s), resolutions(s) or "
         "layer(s)!");
  }
  if (maxFrameBytes_ && limit.bytes > *maxFrameBytes_) {
    fail(ErrorCode::InvalidArgument, "Cannot configure rate limit (", limit.bytes,
         " bytes) because it exceeds maximum rate (", *maxFrameBytes_,
         " bytes) allowed by profile ", profileName(), ".");
  }
}

// Ranges are half-open: with three components the loop pushes [0, 1), [1, 2) and [2, 3).
void RestrictedSettings::addTileParts(uint8_t resolutionBegin, uint8_t resolutionEnd) {
  for (uint16_t component = 0; component < getComponentCount(); ++component) {
    data_.tileParts.push({.componentBegin = component,
                          .componentEnd = static_cast<uint16_t>(component + 1),
                          .resolutionBegin = resolutionBegin,
                          .resolutionEnd = resolutionEnd,
                          .layerEnd = 1});
  }
}

void RestrictedSettings::addFrameBudget() {
  if (!maxFrameBytes_ || hasRateLimits()) return;
  // A limit of 0 bytes would mean none at all.
  addRateControlVolume(data_, {.bytes = std::max<uint64_t>(*maxFrameBytes_, 1)});
}

// 2^64 is the first float too large for the result, and converting it would be undefined
// behaviour. Infinity and NaN fail the comparison too, and give UINT64_MAX. The value must not be
// negative.
uint64_t truncateToCount(float value) {
  return value < 0x1p64f ? static_cast<uint64_t>(value) : UINT64_MAX;
}

}  // namespace velzo::j2k::enc::common
