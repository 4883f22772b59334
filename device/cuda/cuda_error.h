// From the status of a call of the CUDA runtime to an error of the library.
#pragma once

#include <cuda_runtime.h>

#include "common/error.h"
#include "common/logger.h"
#include "device/device_fault.h"

namespace velzo::j2k::enc::device::CUDA {

// The statuses after which the runtime refuses every further call, or has no code for the device
// or cannot build it. Any other, a refused allocation above all, ends only the work that met it.
constexpr bool leavesDeviceUnusable(cudaError_t status) {
  // Newer runtimes give these names; older ones never return them.
  constexpr int kContained = 226, kTensorMemoryLeak = 721, kExternalDevice = 911;
  switch (status) {
    case cudaErrorNoDevice:
    case cudaErrorDevicesUnavailable:
    case cudaErrorInvalidKernelImage:
    case cudaErrorNoKernelImageForDevice:
    case cudaErrorInvalidPtx:
    case cudaErrorJitCompilerNotFound:
    case cudaErrorUnsupportedPtxVersion:
    case cudaErrorJitCompilationDisabled:
    case cudaErrorSharedObjectInitFailed:
    case cudaErrorMpsClientTerminated:
    case cudaErrorECCUncorrectable:
    case cudaErrorIllegalAddress:
    case cudaErrorLaunchTimeout:
    case cudaErrorAssert:
    case cudaErrorHardwareStackError:
    case cudaErrorIllegalInstruction:
    case cudaErrorMisalignedAddress:
    case cudaErrorInvalidAddressSpace:
    case cudaErrorInvalidPc:
    case cudaErrorLaunchFailure:
      return true;
    default:
      return status == kContained || status == kTensorMemoryLeak || status == kExternalDevice;
  }
}

template <class... Pieces>
void checkCuda(cudaError_t status, const Pieces&... what) {
  if (status == cudaSuccess) return;
  failDeviceCall(leavesDeviceUnusable(status), ErrorCode::Cuda, "CUDA ERROR '",
                 cudaGetErrorString(status), "': ", what...);
}

// The same where nothing may throw.
template <class... Pieces>
void logCudaError(cudaError_t status, const Pieces&... what) noexcept {
  if (status == cudaSuccess) return;
  GlobalLogger().error("CUDA ERROR '", cudaGetErrorString(status), "': ", what...);
}

}  // namespace velzo::j2k::enc::device::CUDA
