// The records through which code-blocks pass between the CPU encoder and its block coder.
#pragma once

#include "codestream/coded_block.h"
#include "codestream/pass_count_codes.h"
#include "codestream/quantization.h"
#include "config/settings_data.h"

namespace velzo::j2k::enc::cpu {

inline constexpr uint32_t kStripeRows = 4;

// What the block coder needs to know of a band.
struct CpuBand {
  BandType orientation = BandType::LL;
  bool reversible = false;  // The coefficients are int32_t if so, else float.
  BandQuantization quantization;
};

struct CpuCodeblock {
  Rect area;  // In band coordinates. Not empty, and within a code-block size of the standard.
  // The byte before this offset and maxCodewordBytes from it on are the block's.
  uint64_t outputOffset = 0;
  // The bit of the innermost rate-control volume around the block. With none, distortions stay 0.
  uint64_t volumeMask = 0;
  uint32_t firstTruncation = 0;  // maxTruncationPoints from this one on are the block's.

  // Set by the block coder.
  uint8_t bitPlanes = 0;
  uint8_t truncationCount = 0;
  uint32_t usedBytes = 0;  // From outputOffset on, with room to terminate at any point.
};

// A block's first point is the empty one; each of the others ends a cleanup pass.
struct CpuTruncationPoint {
  uint32_t mqState = 0;     // See MqTerminator::snapshot.
  uint32_t length = 0;      // With the termination bytes.
  float distortion = 0;     // What remains, weighted for the band.
  float slope = 0;          // Set by computeTruncationHull.
  uint32_t slopeIndex = 0;  // Set by the CounterTable.
  uint8_t passCount = 0;
  uint8_t terminationBytes = 0;

  bool operator==(const CpuTruncationPoint&) const = default;
};

constexpr uint32_t maxTruncationPoints(uint32_t magnitudeBitPlanes) {
  return std::min(magnitudeBitPlanes, kMaxBitPlanes) + 1;
}

// Two bits for every decision, about twice what noise takes. A codeword that would be longer still
// is refused.
constexpr uint32_t maxCodewordBytes(Size size, uint32_t magnitudeBitPlanes) {
  const uint32_t planes = std::max(magnitudeBitPlanes, 1u);
  const uint32_t topPlane = ceilDiv(size.height, kStripeRows) * (8 * size.width + 2);
  const uint32_t decisions =
      topPlane + (planes - 1) * size.width * size.height + passCountOf(planes);
  constexpr uint32_t kSpareBytes = 66;
  return (decisions / 4 | 1) + kSpareBytes;
}

}  // namespace velzo::j2k::enc::cpu
