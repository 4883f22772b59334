// The object behind a velzo_j2k_enc_cfg: the settings that setters change, and their snapshot.
#pragma once

#include "common/handle.h"
#include "common/logger.h"
#include "common/thread/locks.h"
#include "config/common_settings.h"
#include "config/profiles/profile_descriptor.h"

namespace velzo::j2k::enc::common {
class EncoderSettings;
}

namespace velzo::j2k::enc::api {

// All that a configuration knows of the context it was created from.
struct ConfigOwner {
  HostAllocatorCallbacks allocator;
  velzo_j2k_enc_ctx* context = nullptr;  // Only named in log lines.
  FinalValidation finalValidation = nullptr;
};

class EncoderConfig {
 public:
  // The editable settings, with the configuration's lock held for as long as this lives.
  class Editor {
   public:
    explicit Editor(EncoderConfig& config)
        : lock_(config.lock_), settings_(config.getEditableSettings()) {}

    EncoderSettings* operator->() const { return &settings_; }

   private:
    ScopedLock lock_;
    EncoderSettings& settings_;
  };

  EncoderConfig(velzo_j2k_enc_cfg* handle, const ConfigOwner& owner,
                const ProfileDescriptor& profile = {});
  ~EncoderConfig();

  // Drops the snapshot, whether or not a change follows.
  Editor edit() { return Editor(*this); }

  // The validated snapshot of the current settings. A failure leaves none behind.
  PreparedSettings getPreparedSettings();
  void validateConfiguration();

  // The operations above enter it themselves. Holding it keeps the snapshot current.
  CriticalSection& lock() { return lock_; }
  const HostAllocatorCallbacks& allocator() const { return owner_.allocator; }
  const Logger& logger() const { return logger_; }

 private:
  EncoderSettings& getEditableSettings();

  const ConfigOwner owner_;
  const ProfileDescriptor profile_;
  const ObjectLogger logger_;

  CriticalSection lock_;  // Guards both references, and the editable settings themselves.
  Ref<EncoderSettings> editable_;
  PreparedSettings prepared_;
};

}  // namespace velzo::j2k::enc::api

struct velzo_j2k_enc_cfg
    : velzo::common::Handle<velzo_j2k_enc_cfg, velzo::j2k::enc::api::EncoderConfig,
                            velzo::common::handleKind("velzoecf")> {
  static constexpr const char* kTypeName = "struct velzo_j2k_enc_cfg";
  using Handle::Handle;
};
