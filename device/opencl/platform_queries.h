// What applications can ask about the system's OpenCL platforms and devices.
#pragma once

#include "common/namespaces.h"
#include "velzo_j2k_enc.h"

namespace velzo::j2k::enc::device::OpenCL {

int32_t getOpenclPlatformCount();
void getOpenclPlatformInfo(int32_t platform, velzo_j2k_enc_opencl_platform_info* platformInfo);
void getOpenclDeviceInfo(int32_t platform, int32_t device,
                         velzo_j2k_enc_opencl_device_info* deviceInfo);

}  // namespace velzo::j2k::enc::device::OpenCL
