/*
 * Reads the processor's CPUID leaves, turns their bits into flags and maps the flags to a set of
 * vector kernels. The AVX and AVX-512 flags also need the operating system to save the wider
 * registers. The choice of a set climbs from the lowest and stops at the first one that is not
 * complete.
 */
#include "common/platform/cpu_features.h"

#include <cpuid.h>

namespace velzo::common {
namespace {

// All zero for a leaf that the processor does not have.
struct Leaf {
  // The call leaves the registers untouched if the leaf is beyond the processor's highest, so the
  // zeros set below remain.
  explicit Leaf(uint32_t number) { __get_cpuid_count(number, 0, &eax, &ebx, &ecx, &edx); }

  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

bool bit(uint32_t word, int index) { return word >> index & 1; }

// XCR0: the register files that the operating system saves when it switches threads.
uint32_t savedRegisters(const Leaf& basic) {
  constexpr int kOsXsaveBit = 27;
  // xgetbv is an invalid instruction unless the system has enabled it, which this bit tells.
  // Returning 0 turns off every flag that depends on ymm or zmm.
  if (!bit(basic.ecx, kOsXsaveBit)) return 0;
  uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

CpuFeatures detect() {
  constexpr uint32_t kYmmState = 0x06;
  // Bits 1, 2, 5, 6 and 7; the ymm mask has only 1 and 2. A saved value of 0x07 therefore passes
  // for ymm, but not for zmm, where the comparison asks for all five.
  constexpr uint32_t kZmmState = 0xE6;
  const Leaf basic(1), structured(7), extended(0x80000001);
  const uint32_t saved = savedRegisters(basic);
  const bool ymm = (saved & kYmmState) == kYmmState;
  const bool zmm = (saved & kZmmState) == kZmmState;
  return {
      .cmpxchg8b = bit(basic.edx, 8),
      .cmpxchg16b = bit(basic.ecx, 13),
      .sse = bit(basic.edx, 25),
      .sse2 = bit(basic.edx, 26),
      .sse3 = bit(basic.ecx, 0),
      .ssse3 = bit(basic.ecx, 9),
      .sse41 = bit(basic.ecx, 19),
      .sse42 = bit(basic.ecx, 20),
      .popcnt = bit(basic.ecx, 23),
      .movbe = bit(basic.ecx, 22),
      .avx = ymm && bit(basic.ecx, 28),
      .f16c = ymm && bit(basic.ecx, 29),
      .bmi1 = bit(structured.ebx, 3),
      .avx2 = ymm && bit(structured.ebx, 5),
      .bmi2 = bit(structured.ebx, 8),
      .avx512f = zmm && bit(structured.ebx, 16),
      .avx512dq = zmm && bit(structured.ebx, 17),
      .avx512pf = zmm && bit(structured.ebx, 26),
      .avx512er = zmm && bit(structured.ebx, 27),
      .avx512cd = zmm && bit(structured.ebx, 28),
      .avx512bw = zmm && bit(structured.ebx, 30),
      .avx512vl = zmm && bit(structured.ebx, 31),
      .avx512vbmi = zmm && bit(structured.ecx, 1),
      .avx512vbmi2 = zmm && bit(structured.ecx, 6),
      .lzcnt = bit(extended.ecx, 5),
      .xop = ymm && bit(extended.ecx, 11),
      .tbm = bit(extended.ecx, 21),
  };
}

}  // namespace

const CpuFeatures& cpuFeatures() {
  // Initialized by the first caller, and once even if several threads arrive together.
  static const CpuFeatures features = detect();
  return features;
}

InstructionSet bestInstructionSet(const CpuFeatures& has) {
  // Each test relies on those above it, so a gap low down hides what lies higher: with AVX2 but no
  // POPCNT the answer is Sse41.
  if (!(has.sse3 && has.ssse3 && has.sse41)) return InstructionSet::Baseline;
  if (!(has.sse42 && has.popcnt && has.avx)) return InstructionSet::Sse41;
  if (!(has.avx2 && has.bmi1 && has.bmi2 && has.lzcnt)) return InstructionSet::Avx;
  // All seven are needed; a processor that lacks only the two VBMI extensions gets Avx2.
  const bool avx512 = has.avx512f && has.avx512cd && has.avx512dq && has.avx512bw && has.avx512vl &&
                      has.avx512vbmi && has.avx512vbmi2;
  return avx512 ? InstructionSet::Avx512 : InstructionSet::Avx2;
}

}  // namespace velzo::common
