// The questions about devices, which need no context.
#include "device/cuda/compute_capability.h"
#include "device/cuda/cuda_backend.h"
#include "device/cuda/cuda_error.h"

namespace velzo::j2k::enc::device::CUDA {
namespace {

int32_t queryNumber(cudaError_t (*query)(int*), const char* what) {
  int number = 0;
  if (const cudaError_t status = query(&number); status != cudaSuccess) {
    fail(ErrorCode::System, "Cannot get CUDA ", what, " (error ", status, ": ",
         cudaGetErrorString(status), ").");
  }
  return number;
}

void checkPropertyQuery(cudaError_t status, int32_t device) {
  if (status == cudaSuccess) return;
  fail(ErrorCode::System, "Cannot get CUDA device #", device,
       " properties (error: ", cudaGetErrorString(status), ").");
}

cudaDeviceProp queryProperties(int32_t device) {
  cudaDeviceProp properties = {};
  checkPropertyQuery(cudaGetDeviceProperties(&properties, device), device);
  return properties;
}

void copyName(const cudaDeviceProp& properties, std::span<char> name) {
  BufferStream(name.data(), name.size() - 1) << properties.name;
}

}  // namespace

velzo_j2k_enc_cuda_info getCudaInfo() {
  velzo_j2k_enc_cuda_info info = {};
  info.runtime_version = queryNumber(cudaRuntimeGetVersion, "runtime version");
  info.driver_version = queryNumber(cudaDriverGetVersion, "driver version");
  info.device_count = queryNumber(cudaGetDeviceCount, "device count");
  return info;
}

velzo_j2k_enc_cuda_device_info getCudaDeviceInfo(int32_t device) {
  const cudaDeviceProp properties = queryProperties(device);
  velzo_j2k_enc_cuda_device_info info = {
      .device_id = device,
      .major = properties.major,
      .minor = properties.minor,
      .supported = hasCodeFor({properties.major, properties.minor}),
      .total_memory_size = properties.totalGlobalMem,
      .multiprocessor_count = properties.multiProcessorCount};
  copyName(properties, info.name);
  checkPropertyQuery(cudaDeviceGetAttribute(&info.clock_rate, cudaDevAttrClockRate, device),
                     device);
  return info;
}

void getCudaDeviceName(int32_t device, std::span<char> name) {
  copyName(queryProperties(device), name);
}

bool isCudaDeviceSupported(int32_t device) {
  cudaDeviceProp properties = {};
  if (cudaGetDeviceProperties(&properties, device) != cudaSuccess) {
    fail(ErrorCode::System, "Cannot get properties of CUDA device #", device, ".");
  }
  return hasCodeFor({properties.major, properties.minor});
}

}  // namespace velzo::j2k::enc::device::CUDA
