/*
 * Fills the table of wavelet kernels at compile time with sixteen-lane versions.
 */
#include "cpu/dwt/lifting.h"

namespace velzo::j2k::enc::cpu {

constinit const DWT kDwtAvx512 = kDwtOfWidth<16>;

}  // namespace velzo::j2k::enc::cpu
