#include "cpu/samples/sample_kernels.h"

#include "cpu/samples/conversion.h"

namespace velzo::j2k::enc::cpu {

// AVX without AVX2 has no wider integer operations than SSE.
const SampleKernels& SampleKernels::forInstructionSet(InstructionSet set) {
  static constexpr const SampleKernels* kVariants[] = {&kSampleKernelsOfWidth<1>,
                                                       &kSampleKernelsSse41, &kSampleKernelsSse41,
                                                       &kSampleKernelsAvx2, &kSampleKernelsAvx512};
  return *kVariants[static_cast<size_t>(set)];
}

}  // namespace velzo::j2k::enc::cpu
