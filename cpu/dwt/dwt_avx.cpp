/*
 * Fills the table of wavelet kernels at compile time with eight-lane versions.
 */
#include "cpu/dwt/lifting.h"

namespace velzo::j2k::enc::cpu {

constinit const DWT kDwtAvx = kDwtOfWidth<8>;

}  // namespace velzo::j2k::enc::cpu
