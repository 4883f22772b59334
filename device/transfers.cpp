/*
 * Copies a batch's records and coded bytes between its host arrays and the places that the slot's
 * layout gives them on the device. The record copies are enqueued without waiting. The coded bytes
 * take two steps, since their number has to arrive before a host buffer of that size can be
 * acquired.
 */
#include "device/transfers.h"

namespace velzo::j2k::enc::device {
namespace {

// The blocking read below copies sizeof(outputBytes) bytes from the start of the record, so the
// count has to come first in it.
static_assert(offsetof(CompactedSize, bytes) == 0);

template <class T>
void upload(DeviceResources& device, const HostTypedBuffer<T>& records, DeviceAllocation place) {
  if (records.empty()) return;
  device.bufferOf(place).loadData(records.data(), place.offset, records.bytes(), *device.upload,
                                  Blocking::No);
}

template <class T>
void download(DeviceResources& device, HostTypedBuffer<T>& records, DeviceAllocation place) {
  if (records.empty()) return;
  device.bufferOf(place).saveData(records.data(), place.offset, records.bytes(), *device.download,
                                  Blocking::No);
}

}  // namespace

void uploadPhase(DeviceResources& device, const PhaseSlot& slot) {
  const PhaseLayout& layout = slot.layout;
  upload(device, slot.bands, layout.bands);
  upload(device, slot.codeblocks, layout.codeblocks);
  upload(device, slot.precincts, layout.precincts);
  upload(device, slot.states, layout.states);
  // The bins are not copied from a host array but zeroed in place, on the same queue as the
  // uploads.
  if (slot.rateBinsCount != 0) {
    device.bufferOf(layout.rateBins)
        .memsetZero(layout.rateBins.offset, slot.rateBinsCount * sizeof(ResolutionRateBins),
                    *device.upload, Blocking::No);
  }
  slot.input.uploadInputSamples(device.bufferOf(layout.input), layout.input.offset, *device.upload);
}

void downloadRecords(DeviceResources& device, PhaseSlot& slot) {
  download(device, slot.codeblocks, slot.layout.codeblocks);
  download(device, slot.truncationPoints, slot.layout.truncationPoints);
  download(device, slot.layerTable, slot.layout.layerTable);
}

void downloadCodewords(DeviceResources& device, PhaseSlot& slot) {
  // Without code-blocks the compactor has not run, and the counter holds whatever it held.
  if (slot.codeblocks.empty()) return;

  const PhaseLayout& layout = slot.layout;
  device.bufferOf(layout.compactedSize)
      .saveData(&slot.outputBytes, layout.compactedSize.offset, sizeof(slot.outputBytes),
                *device.download, Blocking::Yes);
  slot.output = PooledByteBuffer::acquireSized(device.codestreamBuffers, slot.outputBytes);
  // Without a buffer no copy is enqueued, and the empty slot.output is what tells the caller.
  if (!slot.output) return;
  device.bufferOf(layout.compactedOutput)
      .saveData(slot.output->data(), layout.compactedOutput.offset, slot.outputBytes,
                *device.download, Blocking::No);
}

}  // namespace velzo::j2k::enc::device
