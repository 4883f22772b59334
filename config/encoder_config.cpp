#include "config/encoder_config.h"

#include "config/profiles/settings_factory.h"

namespace velzo::j2k::enc::api {

EncoderConfig::EncoderConfig(velzo_j2k_enc_cfg* handle, const ConfigOwner& owner,
                             const ProfileDescriptor& profile)
    : owner_(owner), profile_(profile), logger_(owner.context, handle) {}

EncoderConfig::~EncoderConfig() = default;

EncoderSettings& EncoderConfig::getEditableSettings() {
  if (!editable_) editable_ = createEncoderSettings(profile_, {owner_.allocator, logger_});
  prepared_.reset();
  return *editable_;
}

PreparedSettings EncoderConfig::getPreparedSettings() {
  ScopedLock lock(lock_);
  if (!prepared_) {
    Ref<EncoderSettings> snapshot = createEncoderSettings(profile_, {owner_.allocator, logger_});
    if (editable_) snapshot->copyFrom(*editable_);
    snapshot->prepare(owner_.finalValidation);
    prepared_ = snapshot;
  }
  return prepared_;
}

void EncoderConfig::validateConfiguration() {
  ScopedLock lock(lock_);
  const void* snapshot = getPreparedSettings().get();
  logger_.info("Encoding configuration ", snapshot, " is valid.");
}

}  // namespace velzo::j2k::enc::api
