/*
 * Finds the family whose table holds the descriptor's profile id, and creates that family's
 * settings object with the owner's allocator. Levels and frame rate are not checked again here, so
 * the descriptor should come from the matching describe function.
 */
#include "config/profiles/settings_factory.h"

#include "config/profiles/broadcast_settings.h"
#include "config/profiles/dci_settings.h"
#include "config/profiles/empty_settings.h"
#include "config/profiles/imf_settings.h"

namespace velzo::j2k::enc::common {
namespace {

template <class Settings, class... Arguments>
Ref<EncoderSettings> create(const SettingsOwner& owner, const Arguments&... arguments) {
  // The object destroys itself through the allocator in its own copy of the owner, so it has to be
  // allocated with that same one.
  return Ref<EncoderSettings>(makeOwned<Settings>(owner.allocator, owner, arguments...).release());
}

}  // namespace

Ref<EncoderSettings> createEncoderSettings(const ProfileDescriptor& descriptor,
                                           const SettingsOwner& owner) {
  if (descriptor.profile == kCustomProfile) return create<EmptySettings>(owner);
  if (const auto* profile = findBroadcastProfile(descriptor.profile)) {
    return create<BroadcastSettings>(owner, *profile, descriptor);
  }
  if (const auto* profile = findDciProfile(descriptor.profile)) {
    return create<DCISettings>(owner, *profile, descriptor);
  }
  if (const auto* profile = findImfProfile(descriptor.profile)) {
    return create<IMFSettings>(owner, *profile, descriptor);
  }
  // Reached only by an id that is neither custom nor in a table.
  fail(ErrorCode::InvalidState, "Profile not supported.");
}

}  // namespace velzo::j2k::enc::common
