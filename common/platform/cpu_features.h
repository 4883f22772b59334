// The processor's instruction-set extensions, read once.
#pragma once

#include "common/namespaces.h"

namespace velzo::common {

// A vector extension counts only if the operating system saves its registers.
struct CpuFeatures {
  bool cmpxchg8b = false;
  bool cmpxchg16b = false;
  bool sse = false;
  bool sse2 = false;
  bool sse3 = false;
  bool ssse3 = false;
  bool sse41 = false;
  bool sse42 = false;
  bool popcnt = false;
  bool movbe = false;
  bool avx = false;
  bool f16c = false;
  bool bmi1 = false;
  bool avx2 = false;
  bool bmi2 = false;
  bool avx512f = false;
  bool avx512dq = false;
  bool avx512pf = false;
  bool avx512er = false;
  bool avx512cd = false;
  bool avx512bw = false;
  bool avx512vl = false;
  bool avx512vbmi = false;
  bool avx512vbmi2 = false;
  bool lzcnt = false;
  bool xop = false;
  bool tbm = false;
};

const CpuFeatures& cpuFeatures();

// The sets of extensions that vector kernels are compiled for, each including those before it.
// cmake/Rooms.cmake holds the matching compiler options.
enum class InstructionSet { Baseline, Sse41, Avx, Avx2, Avx512 };

InstructionSet bestInstructionSet(const CpuFeatures& features = cpuFeatures());

}  // namespace velzo::common
