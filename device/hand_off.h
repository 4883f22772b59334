// The end of a batch: its code-blocks go to tier 2, and its tasks are finished.
#pragma once

#include "device/phase_slot.h"
#include "engine/image_queue.h"

namespace velzo::j2k::enc::device {

// Gives the downloaded code-blocks to their images' Flushers. An error fails only its own image.
void flushPhase(PhaseSlot& slot) noexcept;

// Flushes and finishes image by image, and empties the slot. The device must be done with it.
void finishPhase(PhaseSlot& slot, ImageQueue& queue) noexcept;

// Makes the error that of every image in the slot. Their tasks are still to be finished.
void failPhaseImages(PhaseSlot& slot, const Exception& error) noexcept;

}  // namespace velzo::j2k::enc::device
