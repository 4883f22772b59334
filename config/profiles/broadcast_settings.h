// The broadcast contribution profiles.
#pragma once

#include "config/profiles/video_settings.h"

namespace velzo::j2k::enc::common {

// A row of the static profile table, which sets both the limits handed to the base classes at
// construction and the tile grid chosen later.
struct BroadcastProfile {
  int32_t id;
  const char* name;
  uint16_t capabilitiesBase;
  uint32_t tileRows;
  uint32_t tileColumns;
  bool reversible;
};

// Null for an id of another family.
const BroadcastProfile* findBroadcastProfile(int32_t id);

class BroadcastSettings final : public VideoSettings {
 public:
  BroadcastSettings(const SettingsOwner& owner, const BroadcastProfile& profile,
                    const ProfileDescriptor& descriptor);

 private:
  Size chooseTileSize(Size image) const override;
  void checkComponentFormats(std::span<const ComponentFormat> formats) const override;
  void checkCodeblockSize(Size size) const override;

  // Refers to the row without copying it, so the row must outlive the settings, as one in the
  // static table does.
  const BroadcastProfile& profile_;
};

}  // namespace velzo::j2k::enc::common
