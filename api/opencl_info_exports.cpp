// The C interface that asks about OpenCL platforms and devices.
#include "common/api_call.h"
#include "device/opencl/platform_queries.h"

using namespace velzo::common;
using namespace velzo::j2k::enc::device::OpenCL;

int velzo_j2k_enc_opencl_get_platform_count(int* platform_count) {
  return apiCall(__func__, {platform_count}, [&] {
    CHECK_NOT_NULL(platform_count);
    *platform_count = getOpenclPlatformCount();
  });
}

int velzo_j2k_enc_opencl_get_platform_info(int platform, velzo_j2k_enc_opencl_platform_info* info) {
  return apiCall(__func__, {platform, info}, [&] {
    checkNotNull("platformInfo", info);
    CHECK_NON_NEGATIVE(platform);
    getOpenclPlatformInfo(platform, info);
  });
}

int velzo_j2k_enc_opencl_get_device_info(int platform, int device,
                                         velzo_j2k_enc_opencl_device_info* info) {
  return apiCall(__func__, {platform, device, info}, [&] {
    checkNotNull("deviceInfo", info);
    CHECK_NON_NEGATIVE(platform);
    CHECK_NON_NEGATIVE(device);
    getOpenclDeviceInfo(platform, device, info);
  });
}
