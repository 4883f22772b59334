#include <type_traits>

#include "device/cuda/modules/dynamic_shared_memory.h"
#include "device/cuda/modules/entry_points.h"
#include "device/kernels/distortion_estimation.h"

namespace velzo::j2k::enc::device::CUDA {

// A row of lanes for each code-block.
constexpr uint32_t kLanes = 32;
constexpr uint32_t kRows = 8;
constexpr uint32_t kThreads = kLanes * kRows;
constexpr size_t kSharedBytes = 5120;
static_assert(kRows * sizeof(BlockSums) <= kSharedBytes);

template <class Coefficient>
__global__ void __launch_bounds__(kThreads)
    distortionEstimation(const uint8_t* coefficients, TruncationPoint* points,
                         const DeviceBand* bands, Codeblock* blocks, uint32_t count) {
  estimateDistortion(coefficients, points, bands, blocks, count, std::is_integral_v<Coefficient>,
                     dynamicShared<BlockSums>());
}

decltype(kDistortionEstimation) kDistortionEstimation = {
    {"distortionEstimation<int>", distortionEstimation<int>, {kLanes, kRows}, kSharedBytes},
    {"distortionEstimation<float>", distortionEstimation<float>, {kLanes, kRows}, kSharedBytes}};

}  // namespace velzo::j2k::enc::device::CUDA
