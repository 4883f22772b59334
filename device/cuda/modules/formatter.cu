#include <type_traits>

#include "device/cuda/modules/entry_points.h"

namespace velzo::j2k::enc::device::CUDA {

constexpr uint32_t kThreads = kFormatterGroupWidth * kFormatterGroupHeight;
constexpr dim3 kBlock(kFormatterGroupWidth, kFormatterGroupHeight);

constexpr uint32_t kV210Columns = 4;
constexpr uint32_t kV210Rows = 32;
constexpr dim3 kV210Block(kV210Columns, kV210Rows);

__global__ void __launch_bounds__(kThreads)
    formatter(FormatterParameters job, const uint8_t* source, uint32_t* target) {
  formatComponent(&job, source, target);
}

__global__ void __launch_bounds__(kThreads)
    MCTFormatter(FormatterParameters job, const uint8_t* source, uint32_t* luma, uint32_t* blue,
                 uint32_t* red) {
  formatWithMct(&job, source, luma, blue, red);
}

template <class Coefficient>
__global__ void __launch_bounds__(kV210Columns* kV210Rows)
    V210Formatter(FormatterParameters job, const uint8_t* source, uint32_t* luma, uint32_t* blue,
                  uint32_t* red) {
  job.reversible = std::is_integral_v<Coefficient>;
  formatV210Pixels(&job, source, luma, blue, red, kV210GroupPixels);
}

decltype(kFormatter) kFormatter = {"formatter", formatter, kBlock};
decltype(kMCTFormatter) kMCTFormatter = {"MCTFormatter", MCTFormatter, kBlock};
decltype(kV210Formatter) kV210Formatter = {
    {"V210Formatter<int>", V210Formatter<int>, kV210Block},
    {"V210Formatter<float>", V210Formatter<float>, kV210Block}};

}  // namespace velzo::j2k::enc::device::CUDA
