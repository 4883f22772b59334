#include <utility>

#include "device/cuda/modules/entry_points.h"

namespace velzo::j2k::enc::device::CUDA {

struct FDWT53 {
  static constexpr bool kReversible = true;
};

struct FDWT97 {
  static constexpr bool kReversible = false;
};

template <uint32_t Threads, uint32_t ColumnsPerThread, class Filter, bool XOdd, bool YOdd,
          bool OneColumn, bool OneRow>
__global__ void __launch_bounds__(Threads) fdwtTransformKernel(FDWTParams level, uint8_t* buffer) {
  static_assert(Threads * ColumnsPerThread == kWaveletWindow);
  static __shared__ WaveletRows rows;

  // The record says the same, but constants let the compiler drop what cannot happen.
  level.columns.startsOdd = XOdd;
  level.rows.startsOdd = YOdd;
  if (OneColumn) level.columns.length = 1;
  if (OneRow) level.rows.length = 1;
  transformLevel(&level, buffer, &rows, Filter::kReversible);
}

template <class Filter, size_t... Variant>
constexpr WaveletKernels variantsOf(const char* name, std::index_sequence<Variant...>) {
  return {{{name,
            fdwtTransformKernel<kWaveletGroupSize, kWaveletColumnsPerItem, Filter,
                                (Variant & kXOdd) != 0, (Variant & kYOdd) != 0,
                                (Variant & kOneColumn) != 0, (Variant & kOneRow) != 0>,
            kWaveletGroupSize}...}};
}

using AllVariants = std::make_index_sequence<std::tuple_size_v<WaveletKernels>>;

decltype(kFdwtTransformKernels) kFdwtTransformKernels = {
    variantsOf<FDWT53>("fdwtTransformKernel<FDWT53>", AllVariants()),
    variantsOf<FDWT97>("fdwtTransformKernel<FDWT97>", AllVariants())};

}  // namespace velzo::j2k::enc::device::CUDA
