// What the cinema, IMF and broadcast profiles have in common.
#pragma once

#include <optional>

#include "config/encoder_settings.h"
#include "config/profiles/profile_descriptor.h"

namespace velzo::j2k::enc::common {

struct ProfileLimits {
  const char* name;
  uint32_t capabilities;  // Rsiz.
  Bounds resolutions;
  std::optional<uint64_t> maxFrameBytes;
  Freedoms freedoms;
};

// One layer in CPRL order, a TLM marker, and no rate limit of the caller's but on the whole frame.
class RestrictedSettings : public EncoderSettings {
 protected:
  RestrictedSettings(const SettingsOwner& owner, const ProfileLimits& limits);

  // Refuses a size that the profile doesn't allow.
  virtual Size chooseTileSize(Size image) const = 0;

  // One tile-part for each component.
  void addTileParts(uint8_t resolutionBegin, uint8_t resolutionEnd);
  // Unless the caller has set a limit, which is then at least as tight.
  void addFrameBudget();

 private:
  Size tileSizeFor(const Rect& imageArea) const final;
  void checkResolutions(uint8_t count) const final;
  void checkRateLimit(const RateLimit& limit) const final;

  Bounds resolutions_;
  std::optional<uint64_t> maxFrameBytes_;
};

// Drops the fraction, and stops at the largest count.
uint64_t truncateToCount(float value);

// Budgets are defined in single precision.
inline uint64_t bytesPerFrame(uint64_t bitsPerSecond, float framesPerSecond) {
  return truncateToCount(static_cast<float>(bitsPerSecond / 8) / framesPerSecond);
}

inline constexpr uint64_t kMega = 1'000'000;

// The row of a table of profiles that has the id, or null.
template <class Profile, size_t N>
const Profile* findProfile(const Profile (&table)[N], int32_t id) {
  const Profile* row = std::find_if(table, table + N, [id](auto& other) { return other.id == id; });
  return row == table + N ? nullptr : row;
}

}  // namespace velzo::j2k::enc::common
