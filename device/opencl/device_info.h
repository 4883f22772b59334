// Snapshots of what an OpenCL implementation says about a device and about a platform.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string_view>

#include "device/opencl/library_binding.h"

namespace velzo::j2k::enc::device::OpenCL {

// The properties of OpenCL 1.1, and those of the vendors' attribute extensions that the device has.
class DeviceInfo {
 public:
  explicit DeviceInfo(cl_device_id device);

  // 0 and "" for a property that the device does not have.
  uint64_t number(cl_device_info property) const;
  std::string_view text(cl_device_info property) const;

  bool hasAmdAttributes() const;
  // The device's name, after the board's if that is known; cut to fit and terminated.
  void writeDisplayName(std::span<char> name) const;

 private:
  bool hasExtension(std::string_view name) const;

  std::map<cl_device_info, uint64_t> numbers_;
  std::map<cl_device_info, std::unique_ptr<char[]>> arrays_;  // Terminated, or null.
};

struct PlatformInfo {
  explicit PlatformInfo(cl_platform_id platform);

  std::unique_ptr<char[]> profile;
  std::unique_ptr<char[]> version;
  std::unique_ptr<char[]> name;
  std::unique_ptr<char[]> vendor;
  std::unique_ptr<char[]> extensions;
};

}  // namespace velzo::j2k::enc::device::OpenCL
