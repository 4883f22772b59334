// From the status of a call of the CUDA runtime to an error of the library.
#pragma once

#include <cuda_runtime.h>

#include "common/error.h"
#include "common/logger.h"

namespace velzo::j2k::enc::device::CUDA {

template <class... Pieces>
void checkCuda(cudaError_t status, const Pieces&... what) {
  if (status == cudaSuccess) return;
  fail(ErrorCode::Cuda, "CUDA ERROR '", cudaGetErrorString(status), "': ", what...);
}

// The same where nothing may throw.
template <class... Pieces>
void logCudaError(cudaError_t status, const Pieces&... what) noexcept {
  if (status == cudaSuccess) return;
  GlobalLogger().error("CUDA ERROR '", cudaGetErrorString(status), "': ", what...);
}

}  // namespace velzo::j2k::enc::device::CUDA
