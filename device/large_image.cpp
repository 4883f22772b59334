/*
 * Fits one oversized task into the two device buffers by cutting it into passes, and then runs
 * them. enterLargeImageMode() shrinks the wavelet windows until selectBigImagePart() finds room
 * for all that a pass needs, and leaves sizes and layout in the slot. encodeInBigImgsMode() then
 * takes each pass from staging to flushing before the next begins, since they all reuse that slot.
 */
#include "device/large_image.h"

#include "device/coding_records.h"
#include "device/hand_off.h"
#include "device/stage_drivers.h"
#include "device/transfers.h"

namespace velzo::j2k::enc::device {
namespace {

// Gives each plan its share of the wavelet memory, and returns what a pass then needs at most.
BatchSizes assignShares(PhaseSlot& slot, uint64_t share) {
  const ImageWork& image = slot.images.front();
  // The rate-control sizes stay 0, so the layout reserves nothing for it, in keeping with
  // gpuRateControl being turned off below.
  BatchSizes sizes{.bands = slot.sizes.bands, .maxBitPlanes = slot.sizes.maxBitPlanes};
  for (TileComponent& component : slot.components) {
    component.plan.assignMemory(sizes.waveletBytes, share);
    sizes.waveletBytes += share;
    sizes.coding += component.plan.passCodingSizes();
    if (image.userSamples || component.area.empty()) continue;
    const Size rows{component.area.width(), component.plan.passRows()};
    sizes.inputBytes +=
        SampleRegion::covering(image.hostSamples(), component.format, rows).stagedBytes();
  }
  return sizes;
}

void stagePart(PhaseSlot& slot) {
  slot.input.withdrawFrom(0);
  for (TileComponent& component : slot.components) slot.planTaskInput(component);
  slot.input.buildBatchInput();
}

}  // namespace

bool enterLargeImageMode(PhaseSlot& slot, uint64_t bufferBytes) {
  uint64_t leastShare = 0;
  for (TileComponent& component : slot.components) {
    leastShare = std::max(leastShare, component.plan.minimumMemory());
  }

  // The less the windows get, the lower the passes, and the less the coding stages need.
  for (uint64_t waveletBytes = bufferBytes; waveletBytes != 0;) {
    // Rounding up takes off at least one byte, so the loop ends. From 1000 bytes the tries are
    // 900, 810, 729 and so on, and the first that fits is kept.
    waveletBytes -= ceilDiv(waveletBytes, 10);
    const uint64_t share = roundDown(waveletBytes / slot.components.size(), kAreaAlignment);
    if (share < leastShare) break;

    // Each try overwrites the plans' earlier shares, so on success they hold those that match the
    // layout.
    const BatchSizes sizes = assignShares(slot, share);
    if (const auto layout = selectBigImagePart(sizes, bufferBytes)) {
      slot.sizes = sizes;
      slot.layout = *layout;
      slot.largeImageMode = true;
      slot.images.front().gpuRateControl = false;
      return true;
    }
  }
  return false;
}

void encodeInBigImgsMode(DeviceResources& device, PhaseSlot& slot) {
  for (bool last = false; !last && !slot.images.front().image->hasFailed();) {
    stagePart(slot);
    last = setupPass(slot);
    uploadPhase(device, slot);

    device.compute->waitFor(*device.upload);
    runCodingStages(device, slot);
    runSelectionStages(device, slot);

    device.download->waitFor(*device.compute);
    downloadRecords(device, slot);
    downloadCodewords(device, slot);
    device.download->synchronize();
    flushPhase(slot);
  }
}

}  // namespace velzo::j2k::enc::device
