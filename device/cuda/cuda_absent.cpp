// The CUDA backend of a build without a CUDA toolkit: a machine on which no device is found.

#include "device/cuda/cuda_backend.h"

namespace velzo::j2k::enc::device::CUDA {
namespace {

constexpr char kReason[] = "error: the library was built without CUDA";

[[noreturn]] void failNoDevice(int32_t device) {
  fail(ErrorCode::System, "Cannot get properties of CUDA device #", device, ".");
}

}  // namespace

bool isBuiltIn() { return false; }

velzo_j2k_enc_cuda_info getCudaInfo() {
  fail(ErrorCode::System, "Cannot get CUDA device count (", kReason, ").");
}

velzo_j2k_enc_cuda_device_info getCudaDeviceInfo(int32_t device) {
  fail(ErrorCode::System, "Cannot get CUDA device #", device, " properties (", kReason, ").");
}

bool isCudaDeviceSupported(int32_t device) { failNoDevice(device); }

void getCudaDeviceName(int32_t device, std::span<char>) { failNoDevice(device); }

uint64_t getCudaMemoryBudget(int32_t device) { failNoDevice(device); }

Owned<Encoder> createCudaEncoder(const EncoderEnvironment&, const CudaEncoderOptions& options) {
  failNoDevice(options.device);
}

HostAllocatorImpl& pinnedAllocator() {
  fail(ErrorCode::Unsupported, "The library was built without CUDA.");
}

MemoryLocation locate(const void*) noexcept { return {}; }

}  // namespace velzo::j2k::enc::device::CUDA
