/*
 * Fills the AVX-512 kernel table with the shared kernels at width 16.
 */
#include "cpu/samples/conversion.h"

namespace velzo::j2k::enc::cpu {

constinit const SampleKernels kSampleKernelsAvx512 = kSampleKernelsOfWidth<16>;

}  // namespace velzo::j2k::enc::cpu
