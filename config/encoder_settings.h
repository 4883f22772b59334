// The write side of a settings object: the setters, and the validation that freezes it.
#pragma once

#include <span>
#include <string_view>

#include "common/logger.h"
#include "common/thread/locks.h"
#include "config/common_settings.h"
#include "config/rate_volumes.h"

namespace velzo::j2k::enc::common {

// What a settings object keeps of the configuration that made it, which it may outlive.
struct SettingsOwner {
  HostAllocatorCallbacks allocator;
  ObjectLogger logger{nullptr};
};

// Which of the setters that a profile may refuse outright it allows.
struct Freedoms {
  bool guardBits = false;
  bool signalledBitDepth = false;
  bool fastMode = false;
  bool codeblockSize = false;
  // Tiles, reversibility, precincts, progression, tile-parts, markers, capabilities and comments.
  bool structure = false;
};

struct Bounds {
  uint32_t min;
  uint32_t max;

  bool contain(uint32_t value) const { return min <= value && value <= max; }
};

void checkCodeblockSide(const char* side, uint32_t length, Bounds bounds);

// The configuration's lock guards an object until it is prepared. A refused setter changes nothing.
class EncoderSettings : public CommonSettings {
 public:
  ~EncoderSettings() override = default;

  void setImageArea(const Rect& area);
  void setTileOrigin(Point origin);
  void setTileSize(Size size);
  void setSamplesFormatType(SamplesFormatType type);
  void setComponentFormats(std::span<const ComponentFormat> formats);
  void setSignalledBitDepth(uint8_t bitDepth);

  void setLossless(bool lossless);
  void setQuantization(float quantization);
  void setMct(bool mct);
  void setGuardBits(uint8_t guardBits);
  void setResolutions(uint8_t count);
  void setPrecinctSize(Size size);
  void setCodeblockSize(Size size);

  void addRateLimit(const RateLimit& limit);
  void setFastMode(bool fastMode);

  void setProgressionOrder(ProgressionOrder order);
  void addProgressionOrderVolume(const ProgressionOrderVolume& volume);
  void resetProgressionOrderVolumes();
  void addTilePart(const TilePartVolume& volume);
  void resetTileParts();

  void setCapabilities(uint16_t capabilities);
  void setSop(bool sop);
  void setEph(bool eph);
  void setTlm(bool tlm);
  void addComment(std::string_view text);

  // Takes over the values of another object of the same profile.
  void copyFrom(const EncoderSettings& source);

  // Completes and validates the settings, and from then on refuses every change. After a failure
  // the object is half completed, and good only for being dropped.
  void prepare(FinalValidation finalValidation = nullptr);

  // Every value of a prepared object, for people to read. The text lives as long as the object.
  const char* toString();

 protected:
  EncoderSettings(const SettingsOwner& owner, const char* profileName, const Freedoms& freedoms);

  const char* profileName() const { return profileName_; }

  // A profile's conditions on the values that it leaves to the caller.
  virtual Size tileSizeFor(const Rect& /*imageArea*/) const { return data_.tileSize; }
  virtual bool acceptsLayout(const LayoutTraits&) const { return true; }
  virtual void checkComponentFormats(std::span<const ComponentFormat>) const {}
  virtual void checkQuantization() const {}
  virtual void checkResolutions(uint8_t /*count*/) const {}
  virtual void checkCodeblockSize(Size) const {}
  virtual void checkRateLimit(const RateLimit&) const {}

  // The part of validation in which a profile checks and completes the finished settings.
  virtual void applyProfileRules() {}

 private:
  void dispose() noexcept final { destroyWithAllocator(owner_.allocator, this); }

  void ensureModifiable() const;
  // The pieces continue "Profile <name> doesn't support".
  template <class... Pieces>
  void ensureAllowed(bool allowed, const Pieces&... refusal) const;

  void validate();
  void validateComponentFormats();
  void validateProgressionVolumes() const;

  const SettingsOwner owner_;
  const char* const profileName_;
  const Freedoms freedoms_;

  CriticalSection lock_;  // Held while preparing.
  bool prepared_ = false;
  NamedBuffer<char> dumpText_;
};

}  // namespace velzo::j2k::enc::common
