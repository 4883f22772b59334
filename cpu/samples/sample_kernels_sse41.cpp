/*
 * Fills the SSE4.1 kernel table, which also serves plain AVX, at width 4.
 */
#include "cpu/samples/conversion.h"

namespace velzo::j2k::enc::cpu {

constinit const SampleKernels kSampleKernelsSse41 = kSampleKernelsOfWidth<4>;

}  // namespace velzo::j2k::enc::cpu
