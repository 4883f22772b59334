#include "device/cuda/modules/entry_points.h"
#include "device/kernels/context_modeler.h"

namespace velzo::j2k::enc::device::CUDA {

// A thread for so many stripe columns of a nominal code-block.
template <uint32_t Width, uint32_t Height, uint32_t Stripes>
constexpr uint32_t kThreads = Width* Height / (kStripeRows * Stripes);

// Left to itself the compiler aims at more, and spills registers to get there.
constexpr uint32_t kResidentThreads = 1024;

template <uint32_t Width, uint32_t Height, uint32_t Stripes>
__global__ void __launch_bounds__(kThreads<Width, Height, Stripes>,
                                  kResidentThreads / kThreads<Width, Height, Stripes>)
    contextModeler(const uint8_t* coefficients, uint8_t* output, const DeviceBand* bands,
                   const Codeblock* blocks, uint32_t count, const CUDACodingLUTs* tables) {
  constexpr uint32_t kColumns = Width * Height / kStripeRows;
  static __shared__ uint32_t states[kColumns];
  static __shared__ ColumnNotes notes[kColumns];
  static __shared__ uint64_t scan[GROUP_SCAN_WORDS(kColumns / Stripes)];
  static __shared__ uint32_t lastGrowingRound;
  modelContexts(coefficients, output, bands, blocks, count, *tables,
                {states, notes, scan, &lastGrowingRound});
}

template <uint32_t Width, uint32_t Height, uint32_t Stripes>
constexpr SizedContextModeler sized() {
  const dim3 block(Width, kThreads<Width, Height, Stripes> / Width);
  return {Width, Height, {"contextModeler", contextModeler<Width, Height, Stripes>, block}};
}

decltype(kContextModelers) kContextModelers = {
    sized<16, 16, 1>(), sized<16, 32, 2>(), sized<16, 64, 2>(),  sized<32, 16, 2>(),
    sized<32, 32, 2>(), sized<32, 64, 2>(), sized<32, 128, 2>(), sized<64, 16, 2>(),
    sized<64, 32, 2>(), sized<64, 64, 2>(), sized<128, 32, 2>()};

}  // namespace velzo::j2k::enc::device::CUDA
