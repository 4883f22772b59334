// The OpenCL contexts, budgets and encoders that the engine asks the backend for.
#include <gmock/gmock.h>

#include "device/opencl/encoder_object_factory.h"
#include "tests/device/opencl/backend_test.h"
#include "tests/support/errors.h"
#include "tests/support/log_capture.h"
#include "tests/support/settings.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

namespace layer = test::opencl_layer;
using test::failsWith;

// shared_ is new for each test, so the number of contexts it has created starts at zero.
class Contexts : public BackendTest {
 protected:
  const cl_platform_id platform_ = test::openClDevice().platform;
  const cl_device_id device_ = test::openClDevice().device;
  Owned<OpenClObjects> shared_ = createOpenClObjects({});
};

TEST_F(Contexts, AreSharedAndLimited) {
  test::LogCapture log(VELZO_J2K_ENC_LOG_INFO);
  const cl_context first = shared_->getOrCreateClContext(platform_, device_);
  EXPECT_EQ(shared_->getOrCreateClContext(platform_, device_), first);
  const LogLine created("Created OpenCL context ", first, " for device(s): ", device_, ".");
  // A single message shows that the second request found the existing context instead of creating
  // another.
  EXPECT_THAT(log.takeMessages(), testing::ElementsAre(created.view()));

  const auto create = [&] { shared_->createClContext(platform_, {&device_, 1}); };
  // Only the next call fails; the loop below relies on the later ones succeeding.
  layer::failCalls("clCreateContext", CL_OUT_OF_HOST_MEMORY);
  EXPECT_THAT(create, failsWith(ErrorCode::OpenCl,
                                "EncoderFactory::createClContext: clCreateContext failed with "
                                "error code: -6(Out of host memory)"));
  // Starts at 1 because the shared context counts towards the maximum, while the failed attempt
  // does not. After the loop the maximum is reached exactly, and one more is refused.
  for (size_t count = 1; count < kMaxCreatedContexts; ++count) create();
  EXPECT_THAT(create, failsWith(ErrorCode::OutOfRange,
                                "Maximum number of created OpenCL contexts exceeded."));

  // The other contexts are released all the same.
  log.take();
  layer::failCalls("clReleaseContext", CL_INVALID_CONTEXT);
  shared_.reset();
  // Exactly one message is expected, as only the first release is made to fail.
  EXPECT_THAT(log.takeMessages(), testing::ElementsAre(testing::StartsWith(
                                      "EncoderFactory::~EncoderFactory: clReleaseContext failed")));
}

TEST_F(Contexts, TheBudgetFitsTheDeviceAndTwoBuffers) {
  constexpr cl_ulong kGibibyte = cl_ulong{1} << 30;
  layer::overrideValue(CL_DEVICE_GLOBAL_MEM_SIZE, 8 * kGibibyte);
  layer::overrideValue(CL_DEVICE_MAX_MEM_ALLOC_SIZE, 4 * kGibibyte);
  // Three quarters of the 8 GiB are 6 GiB, which is less than two buffers of 4 GiB.
  EXPECT_EQ(getClMemoryBudget(context_.get(), device_), 6 * kGibibyte);
  layer::overrideValue(CL_DEVICE_MAX_MEM_ALLOC_SIZE, 2 * kGibibyte);
  // Now two buffers of 2 GiB are the tighter bound, so 4 GiB remain of the 6.
  EXPECT_EQ(getClMemoryBudget(context_.get(), device_), 4 * kGibibyte);
}

TEST_F(Contexts, RateControlNeedsAHundredCores) {
  const auto hasEnoughCores = [&](cl_uint computeUnits, const char* extensions) {
    // The overrides must be in place before the factory is made, so each call builds a new one.
    layer::overrideValue(CL_DEVICE_MAX_COMPUTE_UNITS, computeUnits);
    layer::overrideText(CL_DEVICE_EXTENSIONS, extensions);
    const OpenCLEncoderObjectFactory factory({}, {context_.get(), device_});
    return factory.hasEnoughCores(factory.coreCount());
  };
  EXPECT_FALSE(hasEnoughCores(99, ""));
  EXPECT_TRUE(hasEnoughCores(100, ""));
  // With this extension the threshold falls to 20 compute units, which fits five cores for each:
  // 19 give 95, 20 give 100.
  EXPECT_FALSE(hasEnoughCores(19, "cl_amd_device_attribute_query"));
  EXPECT_TRUE(hasEnoughCores(20, "cl_amd_device_attribute_query"));
}

// The C interface lets no such image through, so this one is made by hand.
TEST_F(Contexts, AnEncoderRefusesTheMemoryOfAnotherBackend) {
  // Holds one byte of ordinary host memory but declares it as CUDA memory; the kind alone must
  // lead to the refusal. The image lives on the stack and owns its sample, so there is nothing to
  // do on release or destruction.
  struct ForeignImage final : Image, InputBuffer::DataReleaseCallback {
    explicit ForeignImage(ImagePools& pools) : Image(pools, ObjectLogger(nullptr)) {
      input_.setSamples({&sample, sizeof(sample), MemoryKind::CudaDevice}, *this);
    }
    void releaseSamples(const InputSamples&) override {}
    void destroy() noexcept override {}

    uint8_t sample = 0;
  };
  ImagePools pools({});
  ForeignImage image(pools);
  ImageQueue queue({});
  // Declared after the image and the queue, so that the encoder is destroyed before them.
  const Owned<Encoder> encoder =
      shared_->createClEncoderForContext({queue}, {context_.get(), device_, 100'000});
  encoder->start();
  queue.add(image, test::prepare(test::makeSettings({1, 1})));
  // The error is read right after this without further waiting, so the image must be settled when
  // stop() returns.
  encoder->stop();
  EXPECT_EQ(image.error().code(), ErrorCode::WrongMemoryKind);
  EXPECT_THAT(image.error().message(), testing::StrEq("Input samples aren't in OpenCL buffer."));
}

}  // namespace
}  // namespace velzo::j2k::enc::device::OpenCL
