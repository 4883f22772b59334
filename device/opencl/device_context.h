// One device within one OpenCL context: what every other object of the backend is made for.
#pragma once

#include "device/opencl/cl_object.h"
#include "device/opencl/device_info.h"

namespace velzo::j2k::enc::device::OpenCL {

// Keeps the context alive, and never changes after construction.
class ClDecoderObjectFactory {
 public:
  // Refuses a device that the context does not hold.
  ClDecoderObjectFactory(cl_context context, cl_device_id device);

  cl_device_id device() const { return device_; }
  cl_context context() const { return context_.get(); }
  const DeviceInfo& deviceInfo() const { return deviceInfo_; }

 private:
  cl_platform_id platform_;
  cl_device_id device_;
  ClObject<cl_context> context_;
  DeviceInfo deviceInfo_;
  PlatformInfo platformInfo_;
};

}  // namespace velzo::j2k::enc::device::OpenCL
