#include "device/cuda/modules/entry_points.h"

namespace velzo::j2k::enc::device::CUDA {

constexpr uint32_t kThreads = 512;

__global__ void __launch_bounds__(kThreads)
    copyKernel(uint8_t* destination, const uint8_t* source, uint64_t bytes) {
  const uint64_t first = uint64_t{groupIndex()} * kCopyBytesPerBlock;
  const uint64_t end = min(first + kCopyBytesPerBlock, bytes);
  for (uint64_t i = first + localIndex(); i < end; i += kThreads) destination[i] = source[i];
}

decltype(kCopyKernel) kCopyKernel = {"copyKernel", copyKernel, kThreads};

}  // namespace velzo::j2k::enc::device::CUDA
