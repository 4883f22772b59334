// What a rate limit has to pay for besides code-block data, for host and device rate control alike.
#pragma once

#include "codestream/geometry.h"

namespace velzo::j2k::enc::common {

class CodestreamStructure;

// The innermost volume that covers a resolution, in the first layer that has one, as the mask
// 1 << index. 0 if there is none.
uint64_t selectRateVolume(const CommonSettings& settings, uint16_t component, uint8_t resolution);

// What the packets of a volume may take, SOP and EPH included, under every limit that it holds. A
// global limit also pays for all bytes outside the packets, a limit on some components for the
// headers of the tile-parts that hold no other component.
uint64_t volumePacketBytes(const CommonSettings& settings, const RateControlVolume& volume);

// Refuses an image with a limit that even packets carrying nothing would exceed.
// The structure must be built for the settings.
void checkRateLimitsCanBeKept(CodestreamStructure& structure);

// SOP and EPH of one packet.
uint32_t packetMarkerBytes(const CommonSettings& settings);

// What the whole headers and the bodies of a volume's packets may take, up to its layer. Set aside
// are the bytes outside packets, SOP and EPH.
uint64_t computeVolumeBudget(const CommonSettings& settings, const RateControlVolume& volume);

// As much of that as is certain to let the later layers keep their own limits, with packets that
// carry nothing.
uint64_t computeSafeVolumeBudget(const CommonSettings& settings, const RateControlVolume& volume);

// Generous estimates of packet-header bytes: of one band of a precinct, and of a resolution.
uint64_t estimateBandCodedBytes(uint32_t magnitudeBitPlanes, uint64_t codeblockCount,
                                Size codeblockSize);
uint64_t estimateResolutionCodestreamBytes(const CommonSettings& settings, uint16_t component,
                                           const ResolutionGeometry& resolution);

}  // namespace velzo::j2k::enc::common
