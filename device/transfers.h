// The copies between a batch's host arrays and its places on the device.
#pragma once

#include "device/device_resources.h"
#include "device/phase_slot.h"

namespace velzo::j2k::enc::device {

// Each enqueues on the queue of its direction. The slot's arrays are the device's until that queue
// has been synchronized.
void uploadPhase(DeviceResources& device, const PhaseSlot& slot);
void downloadRecords(DeviceResources& device, PhaseSlot& slot);
// Waits for the device to say how many bytes there are.
void downloadCodewords(DeviceResources& device, PhaseSlot& slot);

}  // namespace velzo::j2k::enc::device
