// The one-dimensional forward wavelet kernels (T.800 F.4): 5/3 on integers and 9/7 on floats.
#pragma once

#include "common/platform/cpu_features.h"
#include "cpu/rows.h"

namespace velzo::j2k::enc::cpu {

// How many samples a low-pass output reaches to either side.
inline constexpr uint32_t kReach53 = 2;
inline constexpr uint32_t kReach97 = 4;

// Every instruction set gives the same bits.
struct DWT {
  // Lifts pairs of rows in place, each an odd row of the signal and the even row below it. The
  // outputs trail the inputs by reach - 1 rows, so a pair becomes a low-pass and a high-pass row.
  // `state` has one row for each sample of the reach, which carries the columns to the next call.
  using Vertical = void(Rows rows, size_t pairs, Rows state, size_t width);
  // Splits one whole row. `oddStart` says that its first sample is a high-pass one.
  using Horizontal = void(const Coefficient* source, Coefficient* low, Coefficient* high,
                          size_t width, bool oddStart);

  Vertical* vertical53;
  Horizontal* horizontal53;
  Vertical* vertical97;
  Horizontal* horizontal97;

  static const DWT& forInstructionSet(InstructionSet set = bestInstructionSet());
};

extern const DWT kDwtSse41, kDwtAvx, kDwtAvx2, kDwtAvx512;

}  // namespace velzo::j2k::enc::cpu
