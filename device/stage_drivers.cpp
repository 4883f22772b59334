/*
 * Enqueues the kernels of one pass with the places that the slot's layout gives them. Samples go
 * through the optional preprocessor, the formatter and the wavelet transform to become
 * coefficients, from which the context modeler and the MQ coder make codewords.
 * runSelectionStages() works on the results of runCodingStages(): it thins out truncation points,
 * runs the rate controller if there is a layer table, and packs the codewords. Without
 * code-blocks, the coding and selection kernels are left out.
 */
#include "device/stage_drivers.h"

namespace velzo::j2k::enc::device {
namespace {

// The block address moves with the range, but bands and truncation points are still addressed from
// the start of the batch.
CodeblockRange codeblockRange(const PhaseSlot& slot, size_t first, size_t end) {
  return {slot.layout.codeblocks + first * sizeof(Codeblock), static_cast<uint32_t>(end - first),
          slot.layout.bands, slot.layout.truncationPoints};
}

// Calls `run` for each longest run of code-blocks whose images agree in one setting.
template <class Value, class Run>
void forEachRun(const PhaseSlot& slot, Value EncoderSettingsData::*setting, Run&& run) {
  // Components without blocks do not break a run. If components of 10, 20 and 15 blocks have the
  // values true, true and false, the calls are for [0, 30) with true and [30, 45) with false. The
  // starting value belongs to no component; if the first one differs from it, no call results,
  // since nothing precedes block 0.
  size_t first = 0;
  Value value{};
  for (const TileComponent& component : slot.components) {
    const Value next = slot.images[component.image].settings().data().*setting;
    if (component.codeblockCount == 0 || next == value) continue;
    if (component.firstCodeblock > first) {
      run(codeblockRange(slot, first, component.firstCodeblock), value);
    }
    first = component.firstCodeblock;
    value = next;
  }
  run(codeblockRange(slot, first, slot.codeblocks.size()), value);
}

// Where an image's samples are before any preprocessing.
DeviceAllocation inputOf(const PhaseSlot& slot, const ImageWork& image) {
  if (image.userSamples) return {kUserSamplesBuffer, 0};
  // Without a ticket for the whole image, this is the start of the staging area, and
  // stagedFormat() leads to the rows from there.
  return slot.layout.input + (image.wholeInput ? slot.input.stagedOffset(*image.wholeInput) : 0);
}

DeviceAllocation preprocessedOf(const PhaseSlot& slot, const ImageWork& image) {
  // The sizes at the image's start count what the images before it take, so its own bytes begin
  // right behind theirs.
  return slot.layout.preprocessed + image.start.sizes.preprocessedBytes;
}

void runPreprocessor(DeviceResources& device, const PhaseSlot& slot) {
  for (const ImageWork& image : slot.images) {
    // Made anew for each image, as kUserSamplesBuffer can stand for a different buffer in each.
    const BufferTable table = device.table(image.userSamples.get());
    const DeviceAllocation source = inputOf(slot, image);
    const DeviceAllocation target = preprocessedOf(slot, image);
    device.preprocessor->preprocess(
        *image.image, {*table[source.buffer], source.offset, image.input.size},
        {*table[target.buffer], target.offset, image.image->requiredInputSize()}, *device.compute);
  }
}

void runFormatter(DeviceResources& device, PhaseSlot& slot, const TaskWork& task) {
  const ImageWork& image = slot.images[task.image];
  const CommonSettings& settings = image.settings();
  const std::span<const TileComponent> components = slot.componentsOf(task);
  // The first component speaks for the task: its size is used for all of them.
  if (!components[0].hasInput()) return;

  DeviceEncoderFormatter::Arguments arguments{
      .source = device.preprocessor ? preprocessedOf(slot, image) : inputOf(slot, image),
      .size = components[0].rowsSize(),
      .reversible = settings.data().lossless};
  for (size_t index = 0; const TileComponent& component : components) {
    // Rows that were staged by themselves are found through their ticket; otherwise the format
    // leads from the start of the image's samples.
    arguments.components[index++] = {
        .format = component.stagedRows ? slot.input.stagedFormat(*component.stagedRows)
                                       : component.rowsFormat(),
        .upshift = settings.getSampleUpshift(component.component),
        .target = {slot.layout.coefficients + component.rows.offset, component.rows.pitch}};
  }

  const BufferTable table = device.table(image.userSamples.get());
  // Tested before the count of components, which would send a task with several to formatMct().
  if (settings.isV210()) {
    device.formatter->formatV210(arguments, table, *device.compute);
  } else if (components.size() > 1) {
    device.formatter->formatMct(arguments, table, *device.compute);
  } else {
    device.formatter->format(arguments, table, *device.compute);
  }
}

void runDistortionEstimation(DeviceResources& device, const PhaseSlot& slot) {
  forEachRun(slot, &EncoderSettingsData::lossless, [&](CodeblockRange blocks, bool reversible) {
    device.distortionEstimation->run(
        {.blocks = blocks, .coefficients = slot.layout.coefficients, .reversible = reversible},
        device.table(), *device.compute);
  });
}

void runContextModeler(DeviceResources& device, const PhaseSlot& slot) {
  forEachRun(slot, &EncoderSettingsData::codeblockSize, [&](CodeblockRange blocks, Size size) {
    device.contextModeler->run({.blocks = blocks,
                                .coefficients = slot.layout.coefficients,
                                .output = slot.layout.contextOutput,
                                .codeblockSize = size},
                               device.table(), *device.compute);
  });
}

// Called only with a filled layer table, so there is at least one layer and the last index does
// not wrap below zero.
void runRateController(DeviceResources& device, const PhaseSlot& slot, CodeblockRange blocks) {
  const PhaseLayout& layout = slot.layout;
  device.rateController->run(
      {.blocks = blocks,
       .codewords = layout.mqOutput,
       .maxBitPlanes = slot.sizes.maxBitPlanes,
       .maxLayerIndex = static_cast<uint8_t>(slot.sizes.rateControl.layers - 1),
       .layerTable = layout.layerTable,
       .precincts = layout.precincts,
       .precinctCount = static_cast<uint32_t>(slot.precincts.size()),
       .states = layout.states,
       .hostStates = slot.states,
       .rateBins = layout.rateBins,
       .rateBinsCount = slot.rateBinsCount,
       .passArrayA = layout.passArrayA,
       .passArrayB = layout.passArrayB,
       .precinctScratch = layout.precinctScratch,
       .sortScratch = layout.sortScratch},
      device.table(), *device.compute);
}

}  // namespace

void runCodingStages(DeviceResources& device, PhaseSlot& slot) {
  if (device.preprocessor) runPreprocessor(device, slot);
  for (const TaskWork& task : slot.tasks) runFormatter(device, slot, task);
  for (const TileComponent& component : slot.components) {
    component.plan.run(*device.dwt, device.bufferOf(slot.layout.coefficients), *device.compute);
  }
  // The transform has been enqueued by now even if the pass yields no code-blocks; the stages
  // below would get empty ranges.
  if (slot.codeblocks.empty()) return;

  runDistortionEstimation(device, slot);
  runContextModeler(device, slot);
  // One call covers the batch, as these arguments hold no setting that differs between images.
  device.mqCoder->run({.blocks = codeblockRange(slot, 0, slot.codeblocks.size()),
                       .input = slot.layout.contextOutput,
                       .output = slot.layout.mqOutput},
                      device.table(), *device.compute);
}

void runSelectionStages(DeviceResources& device, const PhaseSlot& slot) {
  if (slot.codeblocks.empty()) return;

  const CodeblockRange blocks = codeblockRange(slot, 0, slot.codeblocks.size());
  device.nonConvexRemoval->run(blocks, device.table(), *device.compute);
  if (!slot.layerTable.empty()) runRateController(device, slot, blocks);
  device.compactor->run({.blocks = blocks,
                         .input = slot.layout.mqOutput,
                         .output = slot.layout.compactedOutput,
                         .totalBytes = slot.layout.compactedSize},
                        device.table(), *device.compute);
}

}  // namespace velzo::j2k::enc::device
