// Fills a slot with as many of the queue's tasks as the device has room for.
#pragma once

#include "device/phase_slot.h"
#include "engine/encoder.h"

namespace velzo::j2k::enc::device {

// Lives for one batch. Every task that it takes ends up in the slot, finished or given back.
class BatchBuilder {
 public:
  struct Options {
    uint32_t coreCount = 0;
    uint32_t tileLimit = 0;
    bool preprocessing = false;
    uint64_t bufferBytes = 0;
    uint8_t recordBuffer = 0;
    const PhaseLayout* computing = nullptr;  // Of the batch before, unless that is empty.
    bool pipelineEmpty = true;               // No earlier batch is still on the device.
  };

  BatchBuilder(Encoder& encoder, DeviceEncoderObjectFactory& factory, PhaseSlot& slot,
               const Options& options)
      : encoder_(encoder), factory_(factory), slot_(slot), options_(options) {}

  // Waits for a task only if the pipeline is empty, and then leaves the slot empty only when the
  // queue has ended. Outside large-image mode the slot is then ready to be uploaded.
  void preparePhase();

  // How many tasks the device could have taken; 0 if this batch does not tell.
  uint32_t capacity() const;

 private:
  enum class Taking { Continue, Stop };

  void initializePreprocessor();
  bool reachedTileLimit() const;
  Taking admit(ImageTask& task);
  void addImage(const ImageTask& task, const InputSamples& input);
  void addTask(ImageTask& task);
  void addComponent(const ImageTask& task, uint16_t index);
  bool chooseGpuRateControl(const ImageTask& first) const;
  bool fits() const;

  Taking shedTask(ImageTask& task, const SlotMark& beforeTask);
  Taking failLastImage(const char* message);
  void finishLastImage();
  void returnLastImage();
  void returnTask(ImageTask& task);

  void close();
  void addHeaderEstimates(const TileComponent& component);

  Encoder& encoder_;
  DeviceEncoderObjectFactory& factory_;
  PhaseSlot& slot_;
  const Options options_;
  bool queueWasEmpty_ = false;
};

}  // namespace velzo::j2k::enc::device
