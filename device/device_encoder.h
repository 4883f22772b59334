// The encoder for one device of any backend: a pipeline in which one batch is prepared and
// uploaded, one computed, and one downloaded and handed to tier 2, all at the same time.
#pragma once

#include "device/device_resources.h"
#include "device/phase_slot.h"
#include "engine/encoder.h"

namespace velzo::j2k::enc::device {

// Only its handler thread uses the device.
class DeviceEncoder final : public Encoder {
 public:
  struct Options {
    uint64_t memoryLimit = 0;  // The device may grant less.
    uint32_t coreCount = 0;
    uint32_t tileLimit = 0;  // The most images in a batch; 0 means any number.
  };

  DeviceEncoder(const EncoderEnvironment& environment, Owned<DeviceEncoderObjectFactory> factory,
                const Options& options);
  ~DeviceEncoder() override;

  // The device is set up on the handler thread; a failure there fails the context's creation.
  void waitUntilReady() override;
  MemoryKind getMemoryKind() const override { return factory_->getMemoryKind(); }

 private:
  void run() override;
  // Makes the device's own resources and tells `waitUntilReady` how that went. False if it failed.
  bool setUp() noexcept;
  void initialize();
  // False once the queue has ended and the pipeline has drained.
  bool iterate();
  void prepare();
  template <class Step>
  bool guardPhase(PhaseSlot& slot, Step&& step);
  void failPhase(PhaseSlot& slot, const Exception& error);
  void shutDown() noexcept;

  Owned<DeviceEncoderObjectFactory> factory_;
  Options options_;
  std::optional<DeviceResources> device_;

  // The three slots pass through these roles in turn.
  Owned<PhaseSlot> preparing_;
  Owned<PhaseSlot> computing_;
  Owned<PhaseSlot> downloading_;
  uint8_t recordBuffer_ = 0;  // Of the batch being prepared.

  CriticalSection setUpLock_;  // Guards the two fields below.
  bool setUpEnded_ = false;
  std::optional<Error> setUpFailure_;
  ConditionVariable setUpEnd_;
};

}  // namespace velzo::j2k::enc::device
