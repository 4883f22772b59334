// From a profile's descriptor to a settings object of its class.
#pragma once

#include "config/encoder_settings.h"
#include "config/profiles/profile_descriptor.h"

namespace velzo::j2k::enc::common {

// The new object holds the profile's defaults.
Ref<EncoderSettings> createEncoderSettings(const ProfileDescriptor& descriptor,
                                           const SettingsOwner& owner);

}  // namespace velzo::j2k::enc::common
