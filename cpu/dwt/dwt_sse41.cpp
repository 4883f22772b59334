/*
 * Fills the table of wavelet kernels at compile time with four-lane versions.
 */
#include "cpu/dwt/lifting.h"

namespace velzo::j2k::enc::cpu {

constinit const DWT kDwtSse41 = kDwtOfWidth<4>;

}  // namespace velzo::j2k::enc::cpu
