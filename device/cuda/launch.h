// Launching a kernel: its grid, its arguments, and the status that says whether it will run.
#pragma once

#include "common/arithmetic.h"
#include "device/cuda/buffer.h"
#include "device/cuda/cuda_error.h"
#include "device/cuda/modules/entry_points.h"
#include "device/cuda/task_queue.h"

namespace velzo::j2k::enc::device::CUDA {

inline constexpr uint32_t kMaxGridSide = 65535;

// At least so many blocks. The kernels number them with groupIndex(), and ignore the surplus.
inline dim3 foldedGrid(uint64_t blocks) {
  uint32_t rows = 1;
  for (; blocks > kMaxGridSide; rows *= 2) blocks = ceilDiv(blocks, 2);
  return {static_cast<uint32_t>(blocks), rows};
}

// Becomes whichever pointer the kernel takes.
struct DevicePointer {
  void* address;

  template <class T>
  operator T*() const {
    return static_cast<T*>(address);
  }
};

struct Resolver {
  const BufferTable& table;

  DevicePointer operator()(const DeviceAllocation& place) const {
    return {getDevicePointer(*table[place.buffer]) + place.offset};
  }
};

// An empty grid launches nothing.
template <class... Parameters>
void launch(const Kernel<Parameters...>& kernel, dim3 grid, DeviceTaskQueue& queue,
            std::type_identity_t<Parameters>... arguments) {
  if (grid.x == 0 || grid.y == 0) return;
  void* addresses[] = {&arguments...};
  checkCuda(cudaLaunchKernel(kernel.entry, grid, kernel.block, addresses, kernel.dynamicSharedBytes,
                             cudaQueue(queue).prepareLaunch()),
            "cudaLaunchKernel (", kernel.name, ")");
}

}  // namespace velzo::j2k::enc::device::CUDA
