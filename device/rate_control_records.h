// The records by which the device rate controller knows an image's volumes and precincts.
#pragma once

#include "device/phase_slot.h"

namespace velzo::j2k::enc::device {

// Whether the records can describe an image's layers and components.
bool suitsGpuRateControl(const CommonSettings& settings);
// Whether they can describe the precincts of a tile-component's rate-limited resolutions.
bool precinctsSuitGpuRateControl(const CommonSettings& settings, const TileComponent& component);

// Count what an image needs for itself, and for each of its tile-components.
void addRateControlSizes(RateControlSizes& sizes, const CommonSettings& settings);
void addRateControlSizes(RateControlSizes& sizes, const CommonSettings& settings,
                         const TileComponent& component);

// Leaves device rate control to the images that the batch holds whole, writes their records and
// completes those of their code-blocks.
void finalizeRateControl(PhaseSlot& slot);

}  // namespace velzo::j2k::enc::device
