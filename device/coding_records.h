// Writes the band and code-block records of a batch.
#pragma once

#include "device/phase_slot.h"

namespace velzo::j2k::enc::device {

void writeBandRecords(PhaseSlot& slot);

// Takes every plan one pass further, and replaces the code-block records by those that this pass
// completes. Returns whether it is the last.
bool setupPass(PhaseSlot& slot);

}  // namespace velzo::j2k::enc::device
