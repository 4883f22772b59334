// Turns a batch into calls of the stages, all on the compute queue.
#pragma once

#include "device/device_resources.h"
#include "device/phase_slot.h"

namespace velzo::j2k::enc::device {

// From input samples to codewords.
void runCodingStages(DeviceResources& device, PhaseSlot& slot);
// From there to the truncation points and the bytes that are downloaded.
void runSelectionStages(DeviceResources& device, const PhaseSlot& slot);

}  // namespace velzo::j2k::enc::device
