/*
 * Fills the AVX2 kernel table with the shared kernels at width 8.
 */
#include "cpu/samples/conversion.h"

namespace velzo::j2k::enc::cpu {

constinit const SampleKernels kSampleKernelsAvx2 = kSampleKernelsOfWidth<8>;

}  // namespace velzo::j2k::enc::cpu
