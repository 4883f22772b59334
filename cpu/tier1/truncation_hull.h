// Reduces a coded block's truncation points to those that rate control can choose.
#pragma once

#include "cpu/tier1/counter_table.h"

namespace velzo::j2k::enc::cpu {

// In both, `truncations` is what the block's firstTruncation counts from.

// Keeps the lower convex hull, with its slopes. The empty point is dropped.
void computeTruncationHull(CpuCodeblock& block, CpuTruncationPoint* truncations);

// Fast mode: keeps the points that reach the volume's final threshold and one more, then their
// hull. Leaves a block without a volume as it is, empty point included.
void trimTruncationPoints(CpuCodeblock& block, CpuTruncationPoint* truncations,
                          const CounterTable& counterTable);

}  // namespace velzo::j2k::enc::cpu
