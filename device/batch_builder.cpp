#include "device/batch_builder.h"

#include "codestream/flusher.h"
#include "codestream/rate_budget.h"
#include "device/coding_records.h"
#include "device/device_fault.h"
#include "device/large_image.h"
#include "device/rate_control_records.h"

namespace velzo::j2k::enc::device {

void BatchBuilder::preparePhase() {
  while (!reachedTileLimit()) {
    // The tasks of an image are all queued at once, so it never pays to wait for the rest of one.
    ImageTask* task = encoder_.takeTask(options_.pipelineEmpty && slot_.empty());
    queueWasEmpty_ = !task;
    if (!task) break;
    initializePreprocessor();
    if (admit(*task) == Taking::Stop) break;
  }
  if (!slot_.empty()) close();
}

// Without its init the application's preprocessor can run no batch at all.
void BatchBuilder::initializePreprocessor() {
  try {
    factory_.initializePreprocessor();
  } catch (const DeviceFault&) {
    throw;
  } catch (const Exception& error) {
    throw DeviceFault(error.code(), error.message());
  }
}

bool BatchBuilder::reachedTileLimit() const {
  return options_.tileLimit != 0 && slot_.images.size() >= options_.tileLimit &&
         slot_.hasAllTasks(slot_.images.back());
}

BatchBuilder::Taking BatchBuilder::admit(ImageTask& task) {
  Image& image = *task.image;
  const bool continuesImage = !slot_.empty() && slot_.images.back().image == &image;
  const SlotMark beforeTask = slot_.mark();
  if (!image.hasFailed()) {
    image.guard([&] {
      const InputSamples input = image.acquireInputSamples();
      if (!continuesImage) addImage(task, input);
      addTask(task);
    });
  }
  if (!image.hasFailed()) return fits() ? Taking::Continue : shedTask(task, beforeTask);

  slot_.rollback(beforeTask);
  if (continuesImage) finishLastImage();
  encoder_.queue().finishTask(task);
  return Taking::Continue;
}

void BatchBuilder::addImage(const ImageTask& task, const InputSamples& input) {
  Image& image = *task.image;
  const CommonSettings& settings = image.settings();
  factory_.checkCodeblockSize(settings.data().codeblockSize);
  ImageWork& work = slot_.images.emplace_back(ImageWork{&image, slot_.mark(), input});

  if (input.onDevice()) {
    work.userSamples = factory_.createUserSamplesBuffer(image);
  } else if (options_.preprocessing) {
    work.wholeInput = slot_.input.requestBytes(work.hostSamples(), input.size);
  } else if (settings.isV210()) {
    work.wholeInput = slot_.input.requestBytes(work.hostSamples(), image.requiredInputSize());
  }
  if (options_.preprocessing) {
    slot_.sizes.preprocessedBytes += alignedSize(image.requiredInputSize());
  }

  work.gpuRateControl = chooseGpuRateControl(task);
  if (work.gpuRateControl) addRateControlSizes(slot_.sizes.rateControl, settings);
}

bool BatchBuilder::chooseGpuRateControl(const ImageTask& first) const {
  // The rest of an image that began elsewhere would only waste the records' room.
  if (first.tileIndex != 0 || first.firstComponent != 0) return false;
  const CommonSettings& settings = first.image->settings();
  return slot_.gpuEligible && suitsGpuRateControl(settings) &&
         factory_.hasEnoughCores(options_.coreCount) &&
         factory_.useGpuRateControl(options_.coreCount, settings.data().imageArea.area());
}

void BatchBuilder::addTask(ImageTask& task) {
  slot_.tasks.push_back({&task, slot_.images.size() - 1, slot_.components.size()});
  for (uint16_t offset = 0; offset < task.componentCount; ++offset) {
    addComponent(task, task.firstComponent + offset);
  }
  slot_.sizes.inputBytes = slot_.input.stagedBytes();
}

void BatchBuilder::addComponent(const ImageTask& task, uint16_t index) {
  ImageWork& image = slot_.images.back();
  const CommonSettings& settings = image.settings();
  BatchSizes& sizes = slot_.sizes;

  const Rect area = tileComponentArea(settings, task.area, index);
  TileComponent& component = slot_.components.emplace_back(TileComponent{
      .image = slot_.images.size() - 1,
      .component = index,
      .area = area,
      .format =
          startingAt(settings.data().componentFormats[index], inputOrigin(settings, area, index)),
      .plan = WaveletPlan(settings, index, area, factory_.allocator()),
      .firstBand = static_cast<uint32_t>(sizes.bands)});

  WaveletPlan& plan = component.plan;
  const uint64_t waveletBytes = alignedSize(plan.requiredMemory());
  plan.assignMemory(sizes.waveletBytes, waveletBytes);
  slot_.planTaskInput(component);

  sizes.waveletBytes = saturatingAdd(sizes.waveletBytes, waveletBytes);
  sizes.coding += plan.codingSizes();
  sizes.bands += plan.bands().size();
  for (const HostBand& band : plan.bands()) {
    sizes.maxBitPlanes = std::max(sizes.maxBitPlanes, band.quantization.magnitudeBitPlanes);
  }

  slot_.gpuEligible = slot_.gpuEligible && precinctsSuitGpuRateControl(settings, component);
  image.gpuRateControl &= slot_.gpuEligible;
  if (image.gpuRateControl) addRateControlSizes(sizes.rateControl, settings, component);
}

bool BatchBuilder::fits() const {
  const auto layout = layoutPhase(slot_.sizes, options_.recordBuffer, options_.bufferBytes);
  return layout && (!options_.computing || canFollow(*layout, *options_.computing));
}

// The last task has made the batch too large.
BatchBuilder::Taking BatchBuilder::shedTask(ImageTask& task, const SlotMark& beforeTask) {
  const ImageWork& image = slot_.images.back();
  const bool onlyImage = slot_.images.size() == 1;

  if (options_.preprocessing || image.settings().isV210()) {
    // Such an image is coded in one batch or not at all.
    if (onlyImage && options_.pipelineEmpty) {
      return failLastImage(
          options_.preprocessing
              ? "Not enough allocated memory on device to preprocess and encode image."
              : "Not enough allocated memory on device to encode image in V210 format.");
    }
    returnLastImage();
  } else if (slot_.tasks.size() == 1 && options_.pipelineEmpty) {
    if (!enterLargeImageMode(slot_, options_.bufferBytes)) {
      return failLastImage("Not enough memory to encode image.");
    }
  } else if (image.gpuRateControl && !onlyImage) {
    // A later batch may have room for all of it, which device rate control needs.
    returnLastImage();
  } else {
    slot_.rollback(beforeTask);
    returnTask(task);
  }
  return Taking::Stop;
}

BatchBuilder::Taking BatchBuilder::failLastImage(const char* message) {
  slot_.images.back().image->setError(MessageException(ErrorCode::OutOfDeviceMemory, message));
  finishLastImage();
  return Taking::Continue;
}

void BatchBuilder::finishLastImage() {
  ImageWork& image = slot_.images.back();
  image.userSamples.reset();
  for (const TaskWork& work : slot_.tasksOf(image)) encoder_.queue().finishTask(*work.task);
  slot_.rollback(image.start);
}

void BatchBuilder::returnLastImage() {
  ImageWork& image = slot_.images.back();
  image.userSamples.reset();
  for (const TaskWork& work : slot_.tasksOf(image)) returnTask(*work.task);
  slot_.rollback(image.start);
}

// The queue refuses once another encoder has failed. That is no failure of this one.
void BatchBuilder::returnTask(ImageTask& task) {
  try {
    encoder_.queue().returnTask(task);
  } catch (const Exception& error) {
    task.image->setError(error);
    encoder_.queue().finishTask(task);
  }
}

// Up to here a task has left no trace outside the slot, and so could simply be given back.
void BatchBuilder::close() {
  for (const TileComponent& component : slot_.components) addHeaderEstimates(component);
  writeBandRecords(slot_);
  if (slot_.largeImageMode) return;

  slot_.layout = *layoutPhase(slot_.sizes, options_.recordBuffer, options_.bufferBytes);
  setupPass(slot_);
  finalizeRateControl(slot_);
  slot_.input.buildBatchInput();
}

void BatchBuilder::addHeaderEstimates(const TileComponent& component) {
  const Image& image = *slot_.images[component.image].image;
  const CommonSettings& settings = image.settings();
  for (uint8_t resolution = 0; resolution < settings.getResolutionCount(); ++resolution) {
    if (selectRateVolume(settings, component.component, resolution) == 0) continue;
    const ResolutionGeometry geometry(settings, component.area, resolution);
    image.flusher().addHeaderEstimate(
        component.component, resolution,
        estimateResolutionCodestreamBytes(settings, component.component, geometry));
  }
}

uint32_t BatchBuilder::capacity() const {
  if (!queueWasEmpty_ || slot_.empty()) return 0;

  const uint64_t tasks = slot_.tasks.size();
  const uint64_t freeBytes = slot_.layout.freeBytes;
  const uint64_t bytesPerTask = (options_.bufferBytes - freeBytes) / tasks;
  uint64_t capacity = freeBytes == 0 ? 0 : tasks + freeBytes / bytesPerTask;
  if (options_.tileLimit != 0) {
    capacity = std::min(capacity, options_.tileLimit * ceilDiv(tasks, slot_.images.size()));
  }
  return static_cast<uint32_t>(std::min<uint64_t>(capacity, INT32_MAX));
}

}  // namespace velzo::j2k::enc::device
