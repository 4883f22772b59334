/*
 * Selects the wavelet kernels for an instruction set by its enum value, so kVariants must follow
 * the enum's order.
 */
#include "cpu/dwt/dwt.h"

#include "cpu/dwt/lifting.h"

namespace velzo::j2k::enc::cpu {

const DWT& DWT::forInstructionSet(InstructionSet set) {
  static constexpr const DWT* kVariants[] = {&kDwtOfWidth<1>, &kDwtSse41, &kDwtAvx, &kDwtAvx2,
                                             &kDwtAvx512};
  return *kVariants[static_cast<size_t>(set)];
}

}  // namespace velzo::j2k::enc::cpu
