// Large-image mode: a single task that is too large for a batch goes through the device in passes
// of a few code-block rows, one after the other.
#pragma once

#include "device/device_resources.h"
#include "device/phase_slot.h"

namespace velzo::j2k::enc::device {

// Lays the slot's one task out for passes as tall as possible. False if not even the lowest fit.
bool enterLargeImageMode(PhaseSlot& slot, uint64_t bufferBytes);

// Needs the device to itself. Every code-block has reached the Flusher when it returns, unless the
// image has failed; the task is still to be finished.
void encodeInBigImgsMode(DeviceResources& device, PhaseSlot& slot);

}  // namespace velzo::j2k::enc::device
