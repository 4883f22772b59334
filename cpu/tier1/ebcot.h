// Tier 1: codes code-blocks into MQ codewords and their truncation points (T.800 Annexes C and D).
#pragma once

#include <span>

#include "common/memory/allocator.h"
#include "common/platform/cpu_features.h"
#include "cpu/tier1/codeblock.h"
#include "cpu/tier1/counter_table.h"

namespace velzo::j2k::enc::cpu {

// The vector coders work on this many blocks side by side, and a group takes about as long as if
// it had that many. Larger groups are a little faster still: their lanes are filled more evenly.
inline constexpr uint32_t kPreferredGroupSize = 32;

// Code-blocks of one band, of any number and sizes.
struct CodeblockGroup {
  CpuBand band;
  std::span<CpuCodeblock> blocks;

  const void* coefficients = nullptr;  // Only those inside the blocks are read.
  Point origin;                        // The band coordinates of the first coefficient.
  size_t stride = 0;                   // In coefficients.

  CpuTruncationPoint* truncations = nullptr;  // What the blocks' firstTruncation counts from.
  uint8_t* output = nullptr;                  // What their outputOffset counts from.
  CounterTable* counterTable = nullptr;       // Only in fast mode.
};

// A coder holds all its working memory and keeps nothing from one group to the next, even after a
// failure. It serves one thread at a time.
class EBCOT {
 public:
  virtual ~EBCOT() = default;

  // Fills each block's bytes, truncation points, bitPlanes and truncationCount. Allocates nothing.
  virtual void encode(const CodeblockGroup& group) = 0;
};

// Every coder writes the same bytes and points. One takes up to a few megabytes, of which it
// touches only what its blocks need: keep one for each thread, not for each band.
Owned<EBCOT> createBlockCoder(const HostAllocatorCallbacks& allocator,
                              InstructionSet instructionSet = bestInstructionSet());

}  // namespace velzo::j2k::enc::cpu
