// The 2K and 4K digital cinema profiles (T.800 A.10.1).
#pragma once

#include "config/profiles/restricted_settings.h"

namespace velzo::j2k::enc::common {

struct DciProfile {
  int32_t id;
  const char* name;
  uint16_t capabilities;
  Size maxSize;
  Bounds resolutions;
  bool is4K;
};

// Null for an id of another family.
const DciProfile* findDciProfile(int32_t id);

class DCISettings final : public RestrictedSettings {
 public:
  DCISettings(const SettingsOwner& owner, const DciProfile& profile,
              const ProfileDescriptor& descriptor);

 private:
  Size chooseTileSize(Size image) const override;
  bool acceptsLayout(const LayoutTraits& layout) const override;
  void checkComponentFormats(std::span<const ComponentFormat> formats) const override;
  void applyProfileRules() override;

  void addProgression(uint8_t resolutionBegin, uint8_t resolutionEnd);

  const DciProfile& profile_;
  uint64_t maxComponentBytes_;
};

}  // namespace velzo::j2k::enc::common
