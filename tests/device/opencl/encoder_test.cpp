// What only the OpenCL encoder does, through the C interface.
#include <gmock/gmock.h>

#include "tests/device/device_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/opencl_device.h"

namespace velzo::test {
namespace {

using OpenClEncoder = DeviceTest;

// A context with one encoder in the application's OpenCL context.
ContextHandle createInContext(const OpenClContext& clContext) {
  const ContextConfigHandle config = createContextConfig();
  check(velzo_j2k_enc_ctx_cfg_add_opencl_device_for_context(config, clContext.get(),
                                                            openClDevice().device, 1'000'000, 0));
  return createContext(config);
}

TEST_F(OpenClEncoder, EncodersOfOneDeviceShareItsContextAndBudget) {
  opencl_layer::overrideText(CL_DEVICE_NAME, "Chip");
  opencl_layer::overrideValue(CL_DEVICE_GLOBAL_MEM_SIZE, cl_ulong{4'000'000});
  const auto [platform, device] = openClDevice();
  const ContextConfigHandle config = createContextConfig();
  check(velzo_j2k_enc_ctx_cfg_add_opencl_device(config, platform, device, 1'000'000, 3));
  check(velzo_j2k_enc_ctx_cfg_add_opencl_device(config, platform, device, 0, 4));

  const size_t contextsBefore = opencl_layer::callCount("clCreateContext");
  LogCapture log(VELZO_J2K_ENC_LOG_INFO);
  const ContextHandle context = createContext(config);
  EXPECT_EQ(opencl_layer::callCount("clCreateContext"), contextsBefore + 1);
  const auto created = [](const std::string& limits) {
    return testing::MatchesRegex(R"(Created OpenCL encoder \(context: \w+, device: \w+ Chip, )" +
                                 limits + R"(\)\.)");
  };
  EXPECT_THAT(log.takeMessages(),
              testing::IsSupersetOf({created("memory-limit: 1000000, tile-limit: 3"),
                                     created("memory-limit: 2000000, tile-limit: 4")}));
}

// The first program is built with the context, the stages' as the encoder sets its device up, and
// the wavelet's for the first image. A build that fails as the context is created fails the
// creation; one that fails for an image breaks the encoder down. None of the failures may leave an
// OpenCL object behind, and the build's failure is what the application is told, not that of its
// log's query.
TEST_F(OpenClEncoder, AProgramThatCannotBeBuiltIsReported) {
  constexpr char kCall[] = "clBuildProgram";
  constexpr char kBuildFailure[] = "clBuildProgram() failed with error code: -11";
  const RandomCase test = caseOf({.layout = Layout::planar(9, 9, 1, 8)});
  // Everything that the application is told, and whether the context was created.
  const auto encodeOnce = [&] {
    std::string errors;
    ContextHandle context;
    try {
      context = createDeviceContext();
      encode(context, test.recipe, test.samples);
    } catch (const Failure& failure) {
      errors = failure.what();
    }
    if (context && velzo_j2k_enc_ctx_stop(context) != VELZO_J2K_ENC_SUCCESS) {
      errors += std::string(" / ") + velzo_j2k_enc_get_last_error();
    }
    return std::pair(errors, context != nullptr);
  };
  ASSERT_EQ(encodeOnce(), std::pair(std::string(), true));

  const size_t programs = opencl_layer::callCount(kCall);
  const long references = opencl_layer::liveReferences();
  for (size_t skip = 0; skip < programs; ++skip) {
    SCOPED_TRACE(skip);
    opencl_layer::failCalls(kCall, CL_BUILD_PROGRAM_FAILURE, skip);
    const auto [errors, created] = encodeOnce();
    EXPECT_THAT(errors, testing::HasSubstr(kBuildFailure));
    if (created) {
      EXPECT_THAT(errors, testing::HasSubstr(std::string("Encoder unexpectedly stopped: In ") +
                                             "OpenCLProgram::OpenCLProgram() - " + kBuildFailure));
    }
    EXPECT_EQ(opencl_layer::liveReferences(), references);
  }
}

TEST_F(OpenClEncoder, DoesNotTrustTheClaimedSizeOfABuffer) {
  const OpenClContext clContext;
  const ContextHandle context = createInContext(clContext);

  const OpenClMemory samples = clContext.createBuffer(Bytes(80));
  const ImageHandle image = createImage(context);
  check(velzo_j2k_enc_img_set_samples_opencl(image, samples.get(), 81, nullptr));
  check(velzo_j2k_enc_img_encode(image,
                                 createConfig(context, {.layout = Layout::planar(9, 9, 1, 8)})));
  EXPECT_TRUE(
      hasFailed(image, VELZO_J2K_ENC_ERROR_INVALID_ARGUMENT,
                "OpenCL buffer with input samples has 80 bytes but 81 bytes are required."));
}

TEST_F(OpenClEncoder, RefusesDeviceSamplesOnceStoppedAndSaysWhy) {
  const OpenClContext clContext;
  const ContextHandle context = createInContext(clContext);
  check(velzo_j2k_enc_ctx_stop(context));
  const OpenClMemory samples = clContext.createBuffer(Bytes(81));
  EXPECT_EQ(velzo_j2k_enc_img_set_samples_opencl(createImage(context), samples.get(), 81, nullptr),
            VELZO_J2K_ENC_ERROR_INVALID_STATE);
  EXPECT_STREQ(
      velzo_j2k_enc_get_last_error(),
      "Cannot take samples in device memory because the encoder context has been stopped.");
}

}  // namespace
}  // namespace velzo::test
