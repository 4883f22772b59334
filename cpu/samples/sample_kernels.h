// Input samples to rows of coefficients, with the level shift and component transforms (T.800 G).
#pragma once

#include "common/platform/cpu_features.h"
#include "cpu/samples/sample_cursor.h"

namespace velzo::j2k::enc::cpu {

// Every instruction set gives the same bits. None reads before a row's lowest container or behind
// its highest, or writes beyond the width.
struct SampleKernels {
  // Takes one cursor, or three for a component transform.
  using Parser = void(const SampleCursor* cursors, Size size);

  Parser* parseComponentInt;
  Parser* parseComponentFloat;
  Parser* parseComponentsRct;
  Parser* parseComponentsIct;

  static const SampleKernels& forInstructionSet(InstructionSet set = bestInstructionSet());
};

extern const SampleKernels kSampleKernelsSse41, kSampleKernelsAvx2, kSampleKernelsAvx512;

}  // namespace velzo::j2k::enc::cpu
