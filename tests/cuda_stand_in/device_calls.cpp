// The runtime's functions on devices and their memory.
#include "tests/cuda_stand_in/runtime.h"

using namespace velzo::test::cuda_stand_in;

namespace {

// Answers with a fixed value. The function's name goes to runtimeCall, which lets tests count the
// call or make it fail; a call made to fail leaves `result` unwritten.
cudaError_t answer(std::string_view function, int* result, int value) {
  return runtimeCall(function, [&](Runtime&) {
    *result = value;
    return cudaSuccess;
  });
}

// The body gets the device's properties as well.
template <class Body>
cudaError_t deviceCall(std::string_view function, int device, Body&& body) {
  // The device number is checked before it is used as an index. On an error the body does not run,
  // so the caller's outputs stay as they were.
  return runtimeCall(function, [&](Runtime& runtime) -> cudaError_t {
    const cudaError_t status = runtime.checkDevice(device);
    return status != cudaSuccess ? status : body(runtime, runtime.devices[device]);
  });
}

}  // namespace

// Does not pass through runtimeCall, so tests can neither count it nor make it fail. The texts are
// literals and stay valid after the return.
const char* cudaGetErrorString(cudaError_t status) {
  static constexpr std::pair<cudaError_t, const char*> kTexts[] = {
      {cudaSuccess, "no error"},
      {cudaErrorInvalidValue, "invalid value"},
      {cudaErrorMemoryAllocation, "out of memory"},
      {cudaErrorInvalidConfiguration, "invalid launch shape"},
      {cudaErrorInvalidPitchValue, "invalid pitch"},
      {cudaErrorDevicesUnavailable, "devices unavailable"},
      {cudaErrorNoDevice, "no device"},
      {cudaErrorInvalidDevice, "invalid device"},
      {cudaErrorInvalidKernelImage, "invalid kernel image"},
      {cudaErrorNoKernelImageForDevice, "no kernel image for the device"},
      {cudaErrorECCUncorrectable, "uncorrectable ECC error"},
      {cudaErrorInvalidPtx, "invalid PTX"},
      {cudaErrorJitCompilerNotFound, "PTX JIT compiler not found"},
      {cudaErrorUnsupportedPtxVersion, "unsupported PTX version"},
      {cudaErrorJitCompilationDisabled, "PTX JIT compilation disabled"},
      {cudaErrorContained, "contained device error"},
      {cudaErrorSharedObjectInitFailed, "shared object initialisation failed"},
      {cudaErrorInvalidResourceHandle, "invalid handle"},
      {cudaErrorNotReady, "not ready"},
      {cudaErrorIllegalAddress, "illegal address"},
      {cudaErrorLaunchTimeout, "launch timeout"},
      {cudaErrorAssert, "device-side assert"},
      {cudaErrorHardwareStackError, "hardware stack error"},
      {cudaErrorIllegalInstruction, "illegal instruction"},
      {cudaErrorMisalignedAddress, "misaligned address"},
      {cudaErrorInvalidAddressSpace, "invalid address space"},
      {cudaErrorInvalidPc, "invalid program counter"},
      {cudaErrorLaunchFailure, "launch failure"},
      {cudaErrorTensorMemoryLeak, "tensor memory leak"},
      {cudaErrorMpsClientTerminated, "MPS client terminated"},
      {cudaErrorExternalDevice, "external device error"}};
  for (const auto& [known, text] : kTexts) {
    if (known == status) return text;
  }
  return "unknown status";
}

cudaError_t cudaRuntimeGetVersion(int* version) { return answer(__func__, version, kVersion); }

// Reports the same version as the runtime, so the driver never appears older than the runtime.
cudaError_t cudaDriverGetVersion(int* version) { return answer(__func__, version, kVersion); }

cudaError_t cudaGetDevice(int* device) { return answer(__func__, device, currentDevice); }

// Asks for device 0 first: with no devices at all, the caller gets the error of that check instead
// of a count of 0.
cudaError_t cudaGetDeviceCount(int* count) {
  return deviceCall(__func__, 0, [&](Runtime& runtime, const cudaDeviceProp&) {
    *count = static_cast<int>(runtime.devices.size());
    return cudaSuccess;
  });
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* properties, int device) {
  return deviceCall(__func__, device, [&](Runtime&, const cudaDeviceProp& own) {
    *properties = own;
    return cudaSuccess;
  });
}

// Ignores which attribute is asked for and gives the clock rate for any of them.
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr, int device) {
  return deviceCall(__func__, device, [&](Runtime&, const cudaDeviceProp&) {
    *value = kClockRate;
    return cudaSuccess;
  });
}

cudaError_t cudaSetDevice(int device) {
  return deviceCall(__func__, device, [&](Runtime&, const cudaDeviceProp&) {
    // Set only after the check, so a bad number leaves the previous device current.
    currentDevice = device;
    return cudaSuccess;
  });
}

cudaError_t cudaDeviceSynchronize() {
  return deviceCall(__func__, currentDevice, [](Runtime& runtime, const cudaDeviceProp&) {
    runtime.drainDevice(currentDevice);
    return cudaSuccess;
  });
}

// Only a null kernel is an error. The cache setting has no effect, and no device is needed.
cudaError_t cudaFuncSetCacheConfig(const void* kernel, cudaFuncCache) {
  return runtimeCall(__func__,
                     [&](Runtime&) { return kernel ? cudaSuccess : cudaErrorInvalidValue; });
}

cudaError_t cudaMemGetInfo(size_t* available, size_t* total) {
  return deviceCall(__func__, currentDevice, [&](Runtime& runtime, const cudaDeviceProp& device) {
    *total = device.totalGlobalMem;
    *available = *total - runtime.memory.bytesOn(currentDevice);
    return cudaSuccess;
  });
}

cudaError_t cudaMalloc(void** memory, size_t size) {
  return deviceCall(__func__, currentDevice, [&](Runtime& runtime, const cudaDeviceProp& device) {
    // Subtracts instead of adding, since adding a huge size to the bytes in use could overflow.
    // With 3 GiB of 4 GiB taken, 1 GiB still fits and one byte more is refused. A size of 0
    // succeeds with a null pointer.
    if (size > device.totalGlobalMem - runtime.memory.bytesOn(currentDevice)) {
      return cudaErrorMemoryAllocation;
    }
    *memory = size != 0 ? runtime.memory.allocateOnDevice(currentDevice, size) : nullptr;
    return cudaSuccess;
  });
}

// Waits for the devices first, as the real one does.
cudaError_t cudaFree(void* memory) {
  return runtimeCall(__func__, [&](Runtime& runtime) {
    // Valid numbers run from 0 without gaps, so the first one refused ends the loop. The memory
    // may belong to any device, not just the current one.
    for (int device = 0; runtime.checkDevice(device) == cudaSuccess; ++device) {
      runtime.drainDevice(device);
    }
    // Freeing null succeeds, though only after the wait. A pointer that freeOnDevice does not
    // accept is an invalid value.
    return !memory || runtime.memory.freeOnDevice(memory) ? cudaSuccess : cudaErrorInvalidValue;
  });
}

cudaError_t cudaHostAlloc(void** memory, size_t size, unsigned flags) {
  return deviceCall(__func__, currentDevice, [&](Runtime& runtime, const cudaDeviceProp&) {
    constexpr size_t kMostPinnedBytes = size_t{4} << 30;
    // Accepts the portable flag alone; no flags, or a combination of flags, is refused.
    if (flags != cudaHostAllocPortable) return cudaErrorInvalidValue;
    // The cap applies to a single request, not to the sum of the pinned memory.
    if (size > kMostPinnedBytes) return cudaErrorMemoryAllocation;
    *memory = size != 0 ? runtime.memory.allocatePinned(size) : nullptr;
    return cudaSuccess;
  });
}

// Unlike cudaFree, it does not wait for the devices. Null is accepted here as well.
cudaError_t cudaFreeHost(void* memory) {
  return runtimeCall(__func__, [&](Runtime& runtime) {
    return !memory || runtime.memory.freePinned(memory) ? cudaSuccess : cudaErrorInvalidValue;
  });
}

// Succeeds for any pointer.
cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* pointer) {
  return runtimeCall(__func__, [&](Runtime& runtime) {
    // Fills in the type and the device only; other fields keep what the caller had in them.
    attributes->type = runtime.memory.typeOf(pointer, 1);
    attributes->device = runtime.memory.deviceOf(pointer);
    return cudaSuccess;
  });
}
