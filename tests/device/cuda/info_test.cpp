/*
 * Checks what the C interface reports about the CUDA runtime and its devices, and which devices a
 * context configuration accepts. Tests use failCalls to inject errors and setDevices to choose the
 * devices, then compare the filled struct or the refusal with what was set up. As gtest builds a
 * new fixture for each test, each one has a guard of its own.
 */
#include <cstring>

#include "tests/api/scene.h"
#include "tests/device/cuda/stand_in_guard.h"

namespace velzo::test {
namespace {

namespace stand_in = cuda_stand_in;

constexpr int kSystem = VELZO_J2K_ENC_ERROR_SYSTEM;

class CudaInfo : public testing::Test {
  StandInGuard guard_;
};

TEST_F(CudaInfo, ReportsTheRuntimeOrWhatKeptItFromAnswering) {
  // The -1 values show whether a call has written to the struct.
  velzo_j2k_enc_cuda_info info = {-1, -1, -1};
  EXPECT_THAT(velzo_j2k_enc_cuda_get_info(nullptr),
              isRefusal(kInvalidArgument,
                        "Parameter 'cudaInfo' has value NULL but not-NULL value was expected."));
  const std::pair<const char*, std::string> queries[] = {
      {"cudaRuntimeGetVersion", "runtime version"},
      {"cudaDriverGetVersion", "driver version"},
      {"cudaGetDeviceCount", "device count"}};
  // In the second and third rounds a call other than the runtime version's fails, yet that field
  // must still be -1: no partial answer is stored there.
  for (const auto& [call, what] : queries) {
    stand_in::failCalls(call, cudaErrorNoDevice);
    EXPECT_THAT(velzo_j2k_enc_cuda_get_info(&info),
                isRefusal(kSystem, "Cannot get CUDA " + what + " (error 100: no device)."));
    EXPECT_EQ(info.runtime_version, -1);
  }
  check(velzo_j2k_enc_cuda_get_info(&info));
  EXPECT_EQ(std::tuple(info.driver_version, info.runtime_version, info.device_count),
            std::tuple(stand_in::kVersion, stand_in::kVersion, 1));
}

TEST_F(CudaInfo, DescribesADevice) {
  // The minor version is left out and so is 0, as expected below. The memory size needs more than
  // 32 bits, so a truncated value would show.
  cudaDeviceProp second = {.major = 9, .totalGlobalMem = 5'000'000'000, .multiProcessorCount = 3};
  // Leaves just the terminating zero, so the longest name that fits must arrive whole.
  std::memset(second.name, 'x', sizeof(second.name) - 1);
  stand_in::setDevices({stand_in::kDefaultDevice, second});

  velzo_j2k_enc_cuda_device_info info;
  check(velzo_j2k_enc_cuda_get_device_info(1, &info));
  EXPECT_STREQ(info.name, second.name);
  EXPECT_EQ(std::tuple(info.device_id, info.major, info.minor, info.multiprocessor_count),
            std::tuple(1, 9, 0, 3));
  EXPECT_EQ(info.total_memory_size, second.totalGlobalMem);
  EXPECT_EQ(info.clock_rate, stand_in::kClockRate);

  // Both arguments are wrong here, and the null pointer is reported first. Below, -1 is refused as
  // an argument, while 2, one past the last device, ends in a system error.
  EXPECT_THAT(velzo_j2k_enc_cuda_get_device_info(-1, nullptr),
              isRefusal(kInvalidArgument, testing::StartsWith("Parameter 'deviceInfo' ")));
  EXPECT_THAT(velzo_j2k_enc_cuda_get_device_info(-1, &info),
              isRefusal(kInvalidArgument, testing::StartsWith("Parameter 'device' has value -1 ")));
  EXPECT_THAT(velzo_j2k_enc_cuda_get_device_info(2, &info),
              isRefusal(kSystem, "Cannot get CUDA device #2 properties (error: invalid device)."));
}

// With the default architectures. 11.0 and 15.0 have only the PTX.
TEST_F(CudaInfo, SupportsTheDevicesThatTheBuildHasCodeFor) {
  const std::tuple<int, int, bool> cases[] = {
      {6, 1, false}, {7, 2, false}, {7, 5, true},  {8, 0, true},  {8, 7, true},
      {9, 0, true},  {10, 3, true}, {11, 0, true}, {12, 1, true}, {15, 0, true}};
  for (const auto& [major, minor, supported] : cases) {
    SCOPED_TRACE(testing::Message() << major << "." << minor);
    stand_in::setDevices({{.name = "Some GPU", .major = major, .minor = minor}});
    velzo_j2k_enc_cuda_device_info info;
    // Describing an unsupported device succeeds; the refusal comes when it is added to a context.
    check(velzo_j2k_enc_cuda_get_device_info(0, &info));
    EXPECT_EQ(info.supported, supported);
    EXPECT_THAT(velzo_j2k_enc_ctx_cfg_add_cuda_device(createContextConfig(), 0, 0, 0),
                supported ? isRefusal(0, "")
                          : isRefusal(kUnsupported, "CUDA device Some GPU isn't supported."));
  }
}

}  // namespace
}  // namespace velzo::test
