// The C interface that asks about CUDA devices.
#include "common/api_call.h"
#include "device/cuda/cuda_backend.h"

using namespace velzo::common;
using namespace velzo::j2k::enc::device::CUDA;

int velzo_j2k_enc_cuda_get_info(velzo_j2k_enc_cuda_info* info) {
  return apiCall(__func__, {info}, [&] {
    checkNotNull("cudaInfo", info);
    *info = getCudaInfo();
  });
}

int velzo_j2k_enc_cuda_get_device_info(int device, velzo_j2k_enc_cuda_device_info* info) {
  return apiCall(__func__, {device, info}, [&] {
    checkNotNull("deviceInfo", info);
    CHECK_NON_NEGATIVE(device);
    *info = getCudaDeviceInfo(device);
  });
}
