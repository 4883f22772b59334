// All that the engine knows of CUDA. Which implementation answers is decided at link time.
#pragma once

#include <span>

#include "engine/encoder.h"
#include "engine/preprocessor.h"

namespace velzo::j2k::enc::device::CUDA {

// False in a build without a CUDA toolkit, where every question about a device fails.
bool isBuiltIn();

velzo_j2k_enc_cuda_info getCudaInfo();
velzo_j2k_enc_cuda_device_info getCudaDeviceInfo(int32_t device);

bool isCudaDeviceSupported(int32_t device);
// Cut to fit, and terminated.
void getCudaDeviceName(int32_t device, std::span<char> name);
// The bytes that all encoders on the device share by default.
uint64_t getCudaMemoryBudget(int32_t device);

struct CudaEncoderOptions {
  int32_t device = 0;
  uint64_t budget = 0;  // Caps the memory limit; an integrated device gets half of it.
  uint64_t memoryLimit = 0;
  uint32_t tileLimit = 0;
  CudaPreprocessorCallbacks preprocessor;
  const CustomData* customData = nullptr;  // The context's.
};

// Logs the creation. The encoder is not started.
Owned<Encoder> createCudaEncoder(const EncoderEnvironment& environment,
                                 const CudaEncoderOptions& options);

// The two below are used only by a context that has a CUDA encoder.

// Page-locked memory. Lives as long as the process.
HostAllocatorImpl& pinnedAllocator();

struct MemoryLocation {
  MemoryKind kind = MemoryKind::Host;  // Unless the runtime says CudaPinned or CudaDevice.
  int32_t device = 0;                  // Of device memory.
};

MemoryLocation locate(const void* pointer) noexcept;

}  // namespace velzo::j2k::enc::device::CUDA
