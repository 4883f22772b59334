// Prepared settings for the unit tests of the rooms above config:
//
//   auto settings = makeSettings({640, 480}, VELZO_J2K_ENC_444_U8_P012);
//   settings->setLossless(true);
//   PreparedSettings prepared = prepare(settings);
#pragma once

#include "config/profiles/settings_factory.h"

namespace velzo::test {

using namespace velzo::common;
using namespace velzo::j2k::enc::common;

// `layout` is one of the public header's; setComponentFormats() replaces it.
inline Ref<EncoderSettings> makeSettings(Size size, int layout = VELZO_J2K_ENC_U8,
                                         const ProfileDescriptor& profile = {}) {
  Ref<EncoderSettings> settings = createEncoderSettings(profile, {});
  settings->setImageArea({0, 0, size.width, size.height});
  settings->setSamplesFormatType(toInternalSamplesFormatType(layout));
  return settings;
}

inline PreparedSettings prepare(const Ref<EncoderSettings>& settings,
                                FinalValidation finalValidation = nullptr) {
  settings->prepare(finalValidation);
  return settings;
}

}  // namespace velzo::test
