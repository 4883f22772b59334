// The library on systems without a usable OpenCL. In this program the loader finds an empty file
// under the name of the OpenCL library.
#include <gmock/gmock.h>
#include <unistd.h>

#include "tests/support/client.h"

namespace velzo::test {
namespace {

TEST(WithoutOpenCl, ThereAreNoPlatforms) {
  // Starts at -1 to show that the call really writes the zero.
  int count = -1;
  check(velzo_j2k_enc_opencl_get_platform_count(&count));
  EXPECT_EQ(count, 0);

  velzo_j2k_enc_opencl_platform_info info;
  EXPECT_EQ(velzo_j2k_enc_opencl_get_platform_info(0, &info), VELZO_J2K_ENC_ERROR_SYSTEM);
  EXPECT_STREQ(velzo_j2k_enc_get_last_error(), "OpenCL platform #0 doesn't exist.");
}

TEST(WithoutOpenCl, HandlesAreRefusedAndTheCpuRemains) {
  // Only its address is used, as a handle that is not null.
  int anything;
  const ContextConfigHandle config = createContextConfig();
  EXPECT_EQ(velzo_j2k_enc_ctx_cfg_add_opencl_device(
                config, reinterpret_cast<velzo_j2k_enc_cl_platform_id>(&anything),
                reinterpret_cast<velzo_j2k_enc_cl_device_id>(&anything), 0, 0),
            VELZO_J2K_ENC_ERROR_SYSTEM);
  EXPECT_STREQ(velzo_j2k_enc_get_last_error(), "Cannot check whether OpenCL device is supported.");

  // The refused device leaves the configuration usable, so a context can still be created from it.
  const ContextHandle context = createContext(config);
  EXPECT_EQ(
      velzo_j2k_enc_img_set_samples_opencl(
          createImage(context), reinterpret_cast<velzo_j2k_enc_cl_mem>(&anything), 1, nullptr),
      VELZO_J2K_ENC_ERROR_OPENCL);
  EXPECT_THAT(velzo_j2k_enc_get_last_error(), testing::EndsWith("-32(Invalid platform)"));
}

TEST(WithAnOldOpenCl, LoadingEndsTheProcess) {
  // The dynamic loader reads LD_LIBRARY_PATH only when a program starts, so the process has to
  // execute itself anew. Should loading succeed after all, listing the tests ends it with code 0
  // and the expectation fails.
  const auto startAnew = [] {
    setenv("LD_LIBRARY_PATH", VELZO_INCOMPLETE_OPENCL, true);
    execl("/proc/self/exe", "binding_test", "--gtest_list_tests", nullptr);
  };
  // EXPECT_EXIT runs the statement in a child process, so only the child is replaced. The pattern
  // covers the whole error output.
  EXPECT_EXIT(startAnew(), testing::ExitedWithCode(255),
              "^Function 'clEnqueueMarkerWithWaitList' cannot be loaded from OpenCL library.\n$");
}

}  // namespace
}  // namespace velzo::test
