// The profiles of the interoperable master format.
#pragma once

#include "config/profiles/video_settings.h"

namespace velzo::j2k::enc::common {

struct ImfProfile {
  int32_t id;
  const char* name;
  uint16_t capabilitiesBase;
  Size maxSize;
  uint32_t tileSide;  // 0 for a single tile.
  uint8_t maxResolutions;
  bool reversible;
};

// Null for an id of another family.
const ImfProfile* findImfProfile(int32_t id);

class IMFSettings final : public VideoSettings {
 public:
  IMFSettings(const SettingsOwner& owner, const ImfProfile& profile,
              const ProfileDescriptor& descriptor);

 private:
  Size chooseTileSize(Size image) const override;
  void checkComponentFormats(std::span<const ComponentFormat> formats) const override;

  const ImfProfile& profile_;
};

}  // namespace velzo::j2k::enc::common
