// Tier 1: codes code-blocks into MQ codewords and their truncation points (T.800 Annexes C and D).
#pragma once

#include <span>

#include "common/memory/allocator.h"
#include "common/platform/cpu_features.h"
#include "cpu/tier1/codeblock.h"
#include "cpu/tier1/counter_table.h"

namespace velzo::j2k::enc::cpu {

// The vector coders work on up to this many blocks side by side: a group of 8 costs twice as much
// for each block. Larger groups fill the lanes more evenly, best with their dearest blocks first.
inline constexpr uint32_t kPreferredGroupSize = 32;

// One block to code, and where its results go.
struct CodeblockJob {
  const CpuBand* band = nullptr;
  CpuCodeblock* block = nullptr;
  const void* coefficients = nullptr;         // The block's first. None outside the block is read.
  size_t stride = 0;                          // In coefficients.
  CpuTruncationPoint* truncations = nullptr;  // What the block's firstTruncation counts from.
  uint8_t* output = nullptr;                  // What its outputOffset counts from.
  CounterTable* counterTable = nullptr;       // Only in fast mode.
};

// A coder holds all its working memory and keeps nothing from one group to the next, even after a
// failure. It serves one thread at a time.
class EBCOT {
 public:
  virtual ~EBCOT() = default;

  // Fills the bytes, the truncation points and the results of any number of blocks, whatever their
  // bands and sizes. Allocates nothing. Fast mode raises its thresholds at the latest on return.
  virtual void encode(std::span<const CodeblockJob> group) = 0;
};

// Every coder writes the same bytes and points. One takes up to a few megabytes, of which it
// touches only what its blocks need: keep one for each thread, not for each band.
Owned<EBCOT> createBlockCoder(const HostAllocatorCallbacks& allocator,
                              InstructionSet instructionSet = bestInstructionSet());

}  // namespace velzo::j2k::enc::cpu
