#include "device/cuda/modules/entry_points.h"
#include "device/kernels/truncation_hull.h"

namespace velzo::j2k::enc::device::CUDA {

constexpr uint32_t kThreads = 64;

__global__ void __launch_bounds__(kThreads)
    removeNonconvexTruncations(TruncationPoint* points, Codeblock* blocks, uint32_t count) {
  keepConvexHull(points, blocks, count);
}

decltype(kRemoveNonconvexTruncations) kRemoveNonconvexTruncations = {
    "removeNonconvexTruncations", removeNonconvexTruncations, kThreads};

}  // namespace velzo::j2k::enc::device::CUDA
