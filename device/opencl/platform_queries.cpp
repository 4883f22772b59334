/*
 * Answers questions about the system's platforms and devices by filling the public header's
 * structures. Applications name a platform or device by its position in the lists that OpenCL
 * returns, and each query fetches those lists again to turn the position into a handle. The
 * details are then read through the info classes, and failures are reported with the number the
 * application passed. The vendor text decides whether a device is preferred and whether its
 * driver's build number is checked.
 */
#include "device/opencl/platform_queries.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "device/opencl/device_info.h"
#include "device/opencl/opencl_backend.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

// Applications share these structures through the public header, so a change of size has to stop
// the build.
static_assert(sizeof(velzo_j2k_enc_opencl_platform_info) == 1032);
static_assert(sizeof(velzo_j2k_enc_opencl_device_info) == 1056);

constexpr cl_uint kMaxListed = 256;  // Platforms, and devices of one platform.
constexpr size_t kTextSize = VELZO_J2K_ENC_OPENCL_TEXT_SIZE;
constexpr uint32_t kOldestIntelBuild = 4326;
constexpr uint32_t kKilohertzPerMegahertz = 1000;

using Text = std::array<char, kTextSize + 1>;

// Offers the stream all but the last byte of the field, which leaves room for the terminator: a
// field of 16 bytes takes 15 characters.
BufferStream streamInto(std::span<char> field) { return {field.data(), field.size() - 1}; }

// The array is zeroed and one longer than the size given to OpenCL, so the text is terminated in
// any case. A value longer than kTextSize makes the query fail instead of being cut.
Text readText(cl_device_id device, cl_device_info property, const char* failure) {
  Text text = {};
  if (clGetDeviceInfo(device, property, kTextSize, text.data(), nullptr) != CL_SUCCESS) {
    fail(ErrorCode::System, failure);
  }
  return text;
}

Text getClDeviceVendor(cl_device_id device) {
  return readText(device, CL_DEVICE_VENDOR, "Cannot check whether OpenCL device is supported.");
}

bool isGpu(cl_device_id device) {
  cl_device_type type = 0;
  if (clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) != CL_SUCCESS) {
    fail(ErrorCode::System, "Cannot check whether OpenCL device is GPU.");
  }
  // The type is a set of flags, so a device that is also marked as the default still counts as a
  // GPU.
  return type & CL_DEVICE_TYPE_GPU;
}

// The build number, which follows the last point.
unsigned long parseDriverVersion(const char* text) {
  const char* point = std::strrchr(text, '.');
  return std::strtoul(point ? point + 1 : text, nullptr, 10);
}

// "1.2.3.4325" gives 4325 and is too old, while "1.2.3.4326" is accepted. Text without digits
// after its last point parses as 0 and so counts as unsupported.
bool isOpenclDriverVersionSupported(cl_device_id device) {
  const Text version = readText(device, CL_DRIVER_VERSION, "Cannot obtain OpenCL driver version.");
  return parseDriverVersion(version.data()) >= kOldestIntelBuild;
}

void checkPlatformList(cl_int status) {
  if (status != CL_SUCCESS) {
    fail(ErrorCode::System, "Cannot get OpenCL platforms (error: ", status, ").");
  }
}

cl_platform_id findPlatform(int32_t platform) {
  cl_platform_id platforms[kMaxListed];
  // OpenCL reports how many platforms exist, not how many it stored, so the count is cut to the
  // array's size before it bounds the index. With 300 platforms, number 256 is refused.
  cl_uint count = 0;
  checkPlatformList(clGetPlatformIDs(kMaxListed, platforms, &count));
  if (std::cmp_greater_equal(platform, std::min(count, kMaxListed))) {
    fail(ErrorCode::System, "OpenCL platform #", platform, " doesn't exist.");
  }
  return platforms[platform];
}

// The platform's handle does the lookup; its number serves only the messages.
cl_device_id findDevice(cl_platform_id platformId, int32_t platform, int32_t device) {
  cl_device_id devices[kMaxListed];
  cl_uint count = 0;
  const cl_int status = clGetDeviceIDs(platformId, CL_DEVICE_TYPE_ALL, kMaxListed, devices, &count);
  if (status != CL_SUCCESS) {
    fail(ErrorCode::System, "Cannot get devices for OpenCL platform #", platform,
         "(error: ", status, ").");
  }
  if (std::cmp_greater_equal(device, std::min(count, kMaxListed))) {
    fail(ErrorCode::System, "OpenCL device #", device, " in platform #", platform,
         " doesn't exist.");
  }
  return devices[device];
}

// Keeps the code of the original error but adds which platform or device was asked about, which
// the info classes cannot know. Nothing is returned after the handler, so fail must not return.
template <class Info, class Id>
Info readInfo(Id id, const char* kind, int32_t number) {
  try {
    return Info(id);
  } catch (const Exception& error) {
    fail(error.code(), "Cannot get information for OpenCL ", kind, " #", number, " (", error.code(),
         ")\nOpenCL error: ", error.message());
  }
}

void writeDriverVersion(cl_device_id device, const DeviceInfo& info, std::span<char> field) {
  BufferStream stream = streamInto(field);
  stream << info.text(CL_DRIVER_VERSION);
  // Only for this vendor is the last part of the version compared with kOldestIntelBuild. Version
  // "1.2.3.4000" is then followed by the advice to update to x.x.x.4326 or later.
  if (std::string_view(getClDeviceVendor(device).data()).starts_with("Intel") &&
      !isOpenclDriverVersionSupported(device)) {
    stream.write(" (unsupported, update driver to x.x.x.", kOldestIntelBuild, " or later)");
  }
}

}  // namespace

// The first vendor must stand at the start of the text and the device must be a GPU, so that
// vendor's CPU devices are not preferred. The second may stand anywhere in the text and any device
// type will do. The type is queried only after the first vendor has matched.
bool isPreferredClDevice(cl_device_id device) {
  const Text text = getClDeviceVendor(device);
  const std::string_view vendor = text.data();
  return (vendor.starts_with("Advanced Micro Devices, Inc.") && isGpu(device)) ||
         vendor.find("Zuziror") != std::string_view::npos;
}

void getOpenclDeviceName(cl_device_id device, std::span<char> name) {
  DeviceInfo(device).writeDisplayName(name);
}

int32_t getOpenclPlatformCount() {
  cl_uint count = 0;
  const cl_int status = clGetPlatformIDs(0, nullptr, &count);
  // The loader reports a system without platforms as an error; here it is an ordinary answer of
  // zero.
  if (status == CL_PLATFORM_NOT_FOUND_KHR) return 0;
  checkPlatformList(status);
  return static_cast<int32_t>(count);
}

void getOpenclPlatformInfo(int32_t platform, velzo_j2k_enc_opencl_platform_info* platformInfo) {
  const cl_platform_id id = findPlatform(platform);
  const auto info = readInfo<PlatformInfo>(id, "platform", platform);

  platformInfo->id = id;
  streamInto(platformInfo->name) << info.name.get();
  streamInto(platformInfo->version) << info.version.get();
  streamInto(platformInfo->vendor) << info.vendor.get();
  streamInto(platformInfo->profile) << info.profile.get();

  // The count is asked for after the texts have been written, so if this query fails the structure
  // is already partly filled.
  cl_uint deviceCount = 0;
  const cl_int status = clGetDeviceIDs(id, CL_DEVICE_TYPE_ALL, 0, nullptr, &deviceCount);
  if (status != CL_SUCCESS) {
    fail(ErrorCode::System, "Cannot get device count for OpenCL platform #", platform,
         "(error: ", status, ").");
  }
  platformInfo->device_count = static_cast<int32_t>(deviceCount);
}

void getOpenclDeviceInfo(int32_t platform, int32_t device,
                         velzo_j2k_enc_opencl_device_info* deviceInfo) {
  const cl_platform_id platformId = findPlatform(platform);
  const cl_device_id id = findDevice(platformId, platform, device);
  const auto info = readInfo<DeviceInfo>(id, "device", device);

  info.writeDisplayName(deviceInfo->name);
  streamInto(deviceInfo->version) << info.text(CL_DEVICE_VERSION);
  writeDriverVersion(id, info, deviceInfo->driver_version);
  streamInto(deviceInfo->vendor) << info.text(CL_DEVICE_VENDOR);
  // A device that is not available is unsupported whatever its vendor, and the vendor is then not
  // queried.
  deviceInfo->supported = info.number(CL_DEVICE_AVAILABLE) && isPreferredClDevice(id);
  deviceInfo->global_memory_size = info.number(CL_DEVICE_GLOBAL_MEM_SIZE);
  // OpenCL gives the clock in megahertz and the structure holds kilohertz: 1500 becomes 1500000.
  deviceInfo->clock_rate =
      static_cast<uint32_t>(info.number(CL_DEVICE_MAX_CLOCK_FREQUENCY) * kKilohertzPerMegahertz);
  deviceInfo->compute_unit_count = static_cast<uint32_t>(info.number(CL_DEVICE_MAX_COMPUTE_UNITS));
  deviceInfo->platform_id = platformId;
  deviceInfo->device_id = id;
}

}  // namespace velzo::j2k::enc::device::OpenCL
