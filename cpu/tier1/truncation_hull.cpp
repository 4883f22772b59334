/*
 * Thins out a block's truncation points in place, in one walk over them in coding order, until the
 * slopes of those kept rise strictly.
 */
#include "cpu/tier1/truncation_hull.h"

#include <limits>

namespace velzo::j2k::enc::cpu {
namespace {

// Bytes spent for each unit of distortion removed, so less is better. The small term prevents a
// division by zero between equal distortions.
float slopeBetween(const CpuTruncationPoint& from, const CpuTruncationPoint& to) {
  constexpr float kLeastDecrease = 0.0001f;
  const float addedBytes = static_cast<float>(to.length) - static_cast<float>(from.length);
  return addedBytes / (from.distortion - to.distortion + kLeastDecrease);
}

}  // namespace

void computeTruncationHull(CpuCodeblock& block, CpuTruncationPoint* truncations) {
  CpuTruncationPoint* points = truncations + block.firstTruncation;
  points[0].slope = std::numeric_limits<float>::min();

  uint8_t top = 0;
  for (uint32_t index = 1; index < block.truncationCount; ++index) {
    CpuTruncationPoint point = points[index];
    if (point.distortion > points[top].distortion) continue;
    point.slope = slopeBetween(points[top], point);
    // With lengths 0, 10, 20 and distortions 100, 90, 50, the second point has slope 1 and the
    // third 10/40 = 0.25 from there. The second is dropped, and the third gets 20/50 = 0.4.
    while (top > 0 && points[top].slope >= point.slope) {
      point.slope = slopeBetween(points[--top], point);
    }
    // `top` never passes `index`, so no unread point is overwritten.
    points[++top] = point;
  }
  ++block.firstTruncation;
  block.truncationCount = top;
}

void trimTruncationPoints(CpuCodeblock& block, CpuTruncationPoint* truncations,
                          const CounterTable& counterTable) {
  if (block.volumeMask == 0) return;
  const CpuTruncationPoint* points = truncations + block.firstTruncation;
  const uint32_t threshold = counterTable.threshold(volumeOf(block));

  uint8_t kept = 1;
  while (kept < block.truncationCount) {
    if (points[kept++].slopeIndex < threshold) break;
  }
  block.truncationCount = kept;
  computeTruncationHull(block, truncations);
}

}  // namespace velzo::j2k::enc::cpu
