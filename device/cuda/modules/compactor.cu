#include "device/cuda/modules/dynamic_shared_memory.h"
#include "device/cuda/modules/entry_points.h"
#include "device/kernels/compactor.h"

namespace velzo::j2k::enc::device::CUDA {

// A row of lanes for each code-block.
constexpr uint32_t kLanes = 32;
constexpr uint32_t kRows = 8;
constexpr uint32_t kThreads = kLanes * kRows;

__global__ void initialization(CompactedSize* size) { resetCompactedSize(size); }

__global__ void __launch_bounds__(kThreads)
    compactor(CompactedSize* size, const uint4* input, uint4* output, const TruncationPoint* points,
              Codeblock* blocks, uint32_t count) {
  compactBlocks(size, input, output, points, blocks, count, dynamicShared<uint64_t>());
}

decltype(kCompactorInitialization) kCompactorInitialization = {"initialization", initialization, 1};
decltype(kCompactor) kCompactor = {
    "compactor", compactor, {kLanes, kRows}, sizeof(uint64_t[kRows])};

}  // namespace velzo::j2k::enc::device::CUDA
