// What applications learn about OpenCL platforms and devices, and which devices they may use.
#include <gmock/gmock.h>

#include "tests/support/client.h"
#include "tests/support/opencl_device.h"

namespace velzo::test {
namespace {

namespace layer = opencl_layer;

constexpr char kAmd[] = "Advanced Micro Devices, Inc.";

velzo_j2k_enc_opencl_device_info deviceInfo() {
  velzo_j2k_enc_opencl_device_info info;
  check(velzo_j2k_enc_opencl_get_device_info(0, 0, &info));
  return info;
}

// "1002: The message."
std::string failureOf(int code) {
  return std::to_string(code) + ": " + (code ? velzo_j2k_enc_get_last_error() : "");
}

TEST(OpenClInfo, DescribesThePlatform) {
  int count = 0;
  check(velzo_j2k_enc_opencl_get_platform_count(&count));
  EXPECT_EQ(count, 1);

  layer::overrideText(CL_PLATFORM_NAME, std::string(300, 'n'));
  velzo_j2k_enc_opencl_platform_info info;
  check(velzo_j2k_enc_opencl_get_platform_info(0, &info));
  EXPECT_EQ(info.id, openClDevice().platform);
  EXPECT_EQ(info.name, std::string(254, 'n'));
  EXPECT_THAT(info.version, testing::StartsWith("OpenCL "));
  EXPECT_THAT(info.vendor, testing::HasSubstr("pocl"));
  EXPECT_STREQ(info.profile, "FULL_PROFILE");
  EXPECT_EQ(info.device_count, 1);

  layer::failCalls("clGetPlatformIDs", CL_PLATFORM_NOT_FOUND_KHR);
  check(velzo_j2k_enc_opencl_get_platform_count(&count));
  EXPECT_EQ(count, 0);
}

TEST(OpenClInfo, DescribesTheDevice) {
  layer::overrideText(CL_DEVICE_NAME, "Chip");
  layer::overrideText(CL_DEVICE_BOARD_NAME_AMD, "Board");
  layer::overrideValue(CL_DEVICE_GLOBAL_MEM_SIZE, cl_ulong{5} << 32);
  layer::overrideValue(CL_DEVICE_MAX_CLOCK_FREQUENCY, cl_uint{1500});
  layer::overrideValue(CL_DEVICE_MAX_COMPUTE_UNITS, cl_uint{36});
  const auto info = deviceInfo();
  EXPECT_EQ(info.platform_id, openClDevice().platform);
  EXPECT_EQ(info.device_id, openClDevice().device);
  EXPECT_STREQ(info.name, "Chip");
  EXPECT_THAT(info.version, testing::StartsWith("OpenCL "));
  EXPECT_STREQ(info.vendor, "Zuziror");
  EXPECT_EQ(info.global_memory_size, uint64_t{5} << 32);
  EXPECT_EQ(info.clock_rate, 1500000u);
  EXPECT_EQ(info.compute_unit_count, 36u);

  // The driver refuses every other attribute of these extensions.
  layer::overrideText(CL_DEVICE_EXTENSIONS,
                      "cl_nv_device_attribute_query cl_amd_device_attribute_query");
  EXPECT_STREQ(deviceInfo().name, "Board - Chip");
  layer::overrideText(CL_DEVICE_BOARD_NAME_AMD, "");
  EXPECT_STREQ(deviceInfo().name, "Chip");
}

TEST(OpenClInfo, NotesAnOldIntelDriver) {
  const struct {
    const char* vendor;
    std::string version;
    bool noted;
  } cases[] = {{"Intel(R) Corporation", "10.18.14.4300", true},
               {"Intel(R) Corporation", "10.18.14.4326", false},
               {"Intel", "5000", false},
               {"Intel", "5000.beta", true},
               {"Not Intel", "1.2", false}};
  for (const auto& [vendor, version, noted] : cases) {
    layer::overrideText(CL_DEVICE_VENDOR, vendor);
    layer::overrideText(CL_DRIVER_VERSION, version);
    EXPECT_EQ(deviceInfo().driver_version,
              version + (noted ? " (unsupported, update driver to x.x.x.4326 or later)" : ""));
  }
}

TEST(OpenClInfo, SupportedDevicesAreThoseThatAContextTakes) {
  const struct {
    const char* vendor;
    cl_device_type type;
    bool supported;
  } cases[] = {{kAmd, CL_DEVICE_TYPE_GPU, true},
               {kAmd, CL_DEVICE_TYPE_CPU, false},
               {"Somebody else", CL_DEVICE_TYPE_GPU, false},
               {"The Zuziror company", CL_DEVICE_TYPE_CPU, true}};
  const auto [platform, device] = openClDevice();
  layer::overrideText(CL_DEVICE_NAME, "Chip");
  for (const auto& [vendor, type, supported] : cases) {
    layer::overrideText(CL_DEVICE_VENDOR, vendor);
    layer::overrideValue(CL_DEVICE_TYPE, type);
    EXPECT_EQ(deviceInfo().supported, supported) << vendor;
    const int code =
        velzo_j2k_enc_ctx_cfg_add_opencl_device(createContextConfig(), platform, device, 0, 0);
    EXPECT_THAT(failureOf(code), testing::ContainsRegex(supported ? "^0" : "Chip")) << vendor;
  }
  layer::overrideValue(CL_DEVICE_AVAILABLE, cl_bool{CL_FALSE});
  EXPECT_EQ(deviceInfo().supported, 0u);
}

TEST(OpenClInfo, FailuresAreExplained) {
  velzo_j2k_enc_opencl_platform_info platformRecord;
  velzo_j2k_enc_opencl_device_info deviceRecord;
  const auto platform = [&](int number) {
    return failureOf(velzo_j2k_enc_opencl_get_platform_info(number, &platformRecord));
  };
  const auto device = [&](int number) {
    return failureOf(velzo_j2k_enc_opencl_get_device_info(0, number, &deviceRecord));
  };
  using testing::StartsWith;

  EXPECT_THAT(failureOf(velzo_j2k_enc_opencl_get_platform_count(nullptr)),
              StartsWith("1002: Parameter 'platform_count' has value NULL"));
  EXPECT_THAT(failureOf(velzo_j2k_enc_opencl_get_platform_info(-1, nullptr)),
              StartsWith("1002: Parameter 'platformInfo' has value NULL"));
  EXPECT_THAT(failureOf(velzo_j2k_enc_opencl_get_device_info(-1, 0, nullptr)),
              StartsWith("1002: Parameter 'deviceInfo' has value NULL"));
  EXPECT_THAT(platform(-1), StartsWith("1002: Parameter 'platform' has value -1"));
  EXPECT_THAT(device(-1), StartsWith("1002: Parameter 'device' has value -1"));
  EXPECT_EQ(platform(1), "10: OpenCL platform #1 doesn't exist.");
  EXPECT_EQ(device(1), "10: OpenCL device #1 in platform #0 doesn't exist.");

  layer::failCalls("clGetPlatformIDs", CL_OUT_OF_HOST_MEMORY);
  EXPECT_EQ(platform(0), "10: Cannot get OpenCL platforms (error: -6).");
  layer::failCalls("clGetDeviceIDs", CL_DEVICE_NOT_FOUND, 0, 2);
  EXPECT_EQ(platform(0), "10: Cannot get device count for OpenCL platform #0(error: -1).");
  EXPECT_EQ(device(0), "10: Cannot get devices for OpenCL platform #0(error: -1).");
  layer::failCalls("clGetPlatformInfo", CL_INVALID_VALUE, 1);
  EXPECT_EQ(platform(0),
            "1002: Cannot get information for OpenCL platform #0 (1002)\nOpenCL error: In "
            "::allocInfoArray() - clGetPlatformInfo() failed with error code: -30(Invalid value)");
  layer::failCalls("clGetDeviceInfo", CL_OUT_OF_RESOURCES);
  EXPECT_EQ(device(0),
            "1004: Cannot get information for OpenCL device #0 (1004)\nOpenCL error: In "
            "::getInfo(4109) - clGetDeviceInfo() failed with error code: -5(Out of resources)");
}

}  // namespace
}  // namespace velzo::test
