// The custom profile, which fixes nothing.
#pragma once

#include "config/encoder_settings.h"

namespace velzo::j2k::enc::common {

// Grants the caller all five freedoms and overrides none of the virtual checks, so the tile size
// stays the caller's and only the base class's own validation applies.
class EmptySettings final : public EncoderSettings {
 public:
  explicit EmptySettings(const SettingsOwner& owner)
      : EncoderSettings(owner, "custom",
                        {.guardBits = true,
                         .signalledBitDepth = true,
                         .fastMode = true,
                         .codeblockSize = true,
                         .structure = true}) {}
};

}  // namespace velzo::j2k::enc::common
