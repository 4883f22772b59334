// The shared memory whose size the launch gives. Kernels declare any other as `static __shared__`:
// CUDA implies the first word, but a host compiler needs it.
#pragma once

#include <cuda_runtime.h>

extern __shared__ uint4 dynamicSharedMemory[];

namespace velzo::j2k::enc::device::CUDA {

template <class T>
__device__ T* dynamicShared() {
  return reinterpret_cast<T*>(dynamicSharedMemory);
}

}  // namespace velzo::j2k::enc::device::CUDA
