/*
 * Ties a device to a context and reads the properties of the device and its platform once, at
 * construction. The context gets a reference of its own, which is dropped again if a later step
 * throws. The members are initialized in order of declaration, and the platform has to be known
 * before its properties can be read.
 */
#include "device/opencl/device_context.h"

#include <algorithm>

#include "device/opencl/cl_error.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

constexpr char kConstructor[] = "ClDecoderObjectFactory::ClDecoderObjectFactory()";

cl_platform_id getDevicePlatform(cl_device_id device) {
  cl_platform_id platform = nullptr;
  checkClCall(clGetDeviceInfo(device, CL_DEVICE_PLATFORM, sizeof(platform), &platform, nullptr),
              "In ::getDevicePlatform() - clGetDeviceInfo()");
  return platform;
}

// Asks twice, first for the size of the list in bytes and then for the list. With handles of 8
// bytes, an answer of 16 means two devices.
bool holdsDevice(cl_context context, cl_device_id device) {
  auto query = [&](size_t size, cl_device_id* devices, size_t* fullSize) {
    checkClCall(clGetContextInfo(context, CL_CONTEXT_DEVICES, size, devices, fullSize), "In ",
                kConstructor, " - clGetContextInfo()");
  };
  size_t size = 0;
  query(0, nullptr, &size);
  const size_t count = size / sizeof(cl_device_id);
  const auto devices = allocateAnswer<cl_device_id>(count, kConstructor);
  query(count * sizeof(cl_device_id), devices.get(), nullptr);
  return std::count(devices.get(), devices.get() + count, device) != 0;
}

ClObject<cl_context> retainContextOf(cl_device_id device, cl_context context) {
  checkClCall(clRetainContext(context), "In ", kConstructor, " - clRetainContext()");
  // Owned from here on, so the reference is given back when the check below throws.
  ClObject<cl_context> retained(context);
  if (!holdsDevice(context, device)) {
    fail(ErrorCode::InvalidArgument, "Selected OpenCL does not contain requested device!");
  }
  return retained;
}

}  // namespace

// The platform is derived from the device and not passed in, so the two cannot disagree. A device
// whose platform cannot be queried fails here before the context is retained.
ClDecoderObjectFactory::ClDecoderObjectFactory(cl_context context, cl_device_id device)
    : platform_(getDevicePlatform(device)),
      device_(device),
      context_(retainContextOf(device, context)),
      deviceInfo_(device),
      platformInfo_(platform_) {}

}  // namespace velzo::j2k::enc::device::OpenCL
