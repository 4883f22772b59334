// The bookkeeping of rate limits: adding one to the list, and ordering the list for rate control.
#pragma once

#include "config/settings_data.h"

namespace velzo::j2k::enc::common {

// A limit as it is asked for. A mask of 0 means all; 0 bytes remove the limit.
struct RateLimit {
  uint32_t componentMask = 0;
  uint32_t resolutionMask = 0;
  uint64_t bytes = 0;
  bool isLayerLimit = false;
  uint16_t layer = 0;
  bool globalRequest = false;  // Of a layer limit; any other is global if it has no masks.

  bool hasMasks() const { return componentMask != 0 || resolutionMask != 0; }
};

// Appends the limit, or replaces or removes the one with its masks and layer. A refusal changes
// nothing.
void addRateControlVolume(EncoderSettingsData& data, const RateLimit& limit);

// Completes the volumes for an image and returns its number of layers. Afterwards the layers ascend
// without a gap, and two volumes of a layer are either disjoint or nested, the inner one first.
// Limits that select the same part of the image become one volume, which keeps all of them.
uint16_t validateRateControlVolumes(RateControlVolumes& volumes, uint32_t componentCount,
                                    uint32_t resolutionCount);

}  // namespace velzo::j2k::enc::common
