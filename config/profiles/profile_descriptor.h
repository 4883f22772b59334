// What a configuration's profile is chosen by, and the checks of that choice.
#pragma once

#include "common/namespaces.h"

namespace velzo::j2k::enc::common {

inline constexpr int32_t kCustomProfile = 0;
inline constexpr int32_t kNoLevel = -1;

// The default is the custom profile. The public header names the other ids.
struct ProfileDescriptor {
  int32_t profile = kCustomProfile;
  int32_t level = kNoLevel;
  int32_t subLevel = kNoLevel;
  float framesPerSecond = 0.0f;
};

// Each refuses what its family of profiles does not define.
ProfileDescriptor describeDciProfile(int32_t profile, float framesPerSecond);
ProfileDescriptor describeBroadcastProfile(int32_t profile, int32_t level, float framesPerSecond);
ProfileDescriptor describeImfProfile(int32_t profile, int32_t level, int32_t subLevel,
                                     float framesPerSecond);

}  // namespace velzo::j2k::enc::common
