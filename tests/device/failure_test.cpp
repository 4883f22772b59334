// Whatever goes wrong, each image ends, with the right bytes or with an error that says why.
#include <gmock/gmock.h>

#include "tests/device/device_fixture.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/log_capture.h"

namespace velzo::test {
namespace {

using testing::HasSubstr;

class Failures : public DeviceTest {
 protected:
  const RandomCase small_ = caseOf({.layout = Layout::planar(20, 20, 2, 8), .resolutions = 2});
};

TEST_F(Failures, OfOneImageSpareItsNeighbours) {
  RandomCase truncated = small_;
  truncated.samples.pop_back();
  const RandomCase wide = caseOf({.layout = Layout::planar(4000, 70, 2, 8)});
  const RandomCase v210 =
      caseOf({.layout = Layout::predefined(VELZO_J2K_ENC_422_U10_V210, 48, 1000)});
  const RandomCase tooDeep = caseOf(
      {.layout = Layout::planar(40, 40, 3, 8), .resolutions = 1, .guardBits = 0}, Content::Noise);

  const struct {
    const RandomCase& test;
    int code;
    const char* message;
  } failures[] = {
      {truncated, VELZO_J2K_ENC_ERROR_INVALID_STATE, "Sample formats which requires 800 bytes"},
      {wide, VELZO_J2K_ENC_ERROR_OUT_OF_DEVICE_MEMORY, "Not enough memory to encode image."},
      {v210, VELZO_J2K_ENC_ERROR_OUT_OF_DEVICE_MEMORY,
       "Not enough allocated memory on device to encode image in V210 format."},
      {tooDeep, VELZO_J2K_ENC_ERROR_INVALID_STATE, "Too many bitplanes found"},
  };
  const ContextHandle context = createDeviceContext({.memoryLimit = 400'000});
  for (const auto& [test, code, message] : failures) {
    Gate gate(context);
    const ImageHandle images[] = {submitCase(context, small_), submitCase(context, test),
                                  submitCase(context, small_)};
    gate.open();
    EXPECT_TRUE(hasCpuBytes(images[0], small_));
    EXPECT_TRUE(hasFailed(images[1], code, message)) << message;
    EXPECT_TRUE(hasCpuBytes(images[2], small_));
  }
}

TEST_F(Failures, ToGetAnyDeviceMemoryStopTheContext) {
  LogCapture log(VELZO_J2K_ENC_LOG_INFO);
  createDeviceContext({.memoryLimit = 2175});
  EXPECT_THAT(log.takeMessages(),
              testing::IsSupersetOf({HasSubstr("deviceBuffer1->size(): 1056"),
                                     HasSubstr("Deallocated 2112 bytes of device memory from ")}));

  const ContextHandle context = createDeviceContext({.memoryLimit = 2111});
  EXPECT_NE(velzo_j2k_enc_ctx_stop(context), VELZO_J2K_ENC_SUCCESS);
  EXPECT_THAT(velzo_j2k_enc_get_last_error(), HasSubstr("Unable to allocate device buffers."));
}

// Runs a few batches and a task in passes, again and again, with one thing failing each time.
class Sabotage : public Failures {
 protected:
  // Returns the errors of the images. A context that has broken down is replaced.
  template <class Arm>
  std::vector<Failure> runWorkload(Arm&& arm) {
    if (!context_) start();
    std::vector<ImageHandle> images;
    Gate gate(context_);
    for (const RandomCase* test : workload_) images.push_back(submitOwnCopy(*test));
    arm();
    gate.open();

    std::vector<Failure> errors;
    for (size_t index = 0; index < images.size(); ++index) {
      try {
        EXPECT_TRUE(codestreamOf(images[index]) == expected_[index]) << "image " << index;
      } catch (const Failure& failure) {
        errors.push_back(failure);
      }
    }
    return errors;
  }

  // After a failure that no image shows, the encoder may just be breaking down.
  void replaceContextUnlessItWorks() {
    backend_->stopFailing();
    allocator_.refusedRequest = CountingAllocator::kNever;
    try {
      encode(context_, small_.recipe, small_.samples);
    } catch (const Failure& failure) {
      EXPECT_NE(velzo_j2k_enc_ctx_stop(context_), VELZO_J2K_ENC_SUCCESS) << failure.what();
      context_.reset();
      EXPECT_EQ(allocator_.liveBlocks, 0);
    }
  }

  CountingAllocator allocator_;

 private:
  void start() {
    const ContextConfigHandle contextConfig = createContextConfig();
    check(velzo_j2k_enc_ctx_cfg_set_allocator(contextConfig, CountingAllocator::allocate,
                                              CountingAllocator::deallocate, &allocator_));
    backend_->addDevice(contextConfig, {.memoryLimit = 100'000, .tileLimit = 1});
    context_ = createContext(contextConfig);
    encode(context_, small_.recipe, small_.samples);
    expected_.clear();
    for (const RandomCase* test : workload_) {
      expected_.push_back(encode(cpu_, test->recipe, test->samples));
    }
  }

  // The sanitizer then sees a copy that is never released, released twice or read afterwards.
  ImageHandle submitOwnCopy(const RandomCase& test) {
    auto* copy = new uint8_t[test.samples.size()];
    std::copy(test.samples.begin(), test.samples.end(), copy);
    ImageHandle image = createImage(context_);
    check(velzo_j2k_enc_img_set_samples(
        image, copy, test.samples.size(),
        [](void*, size_t, void* samples, size_t) { delete[] static_cast<uint8_t*>(samples); }));
    check(velzo_j2k_enc_img_encode(image, createConfig(context_, test.recipe)));
    return image;
  }

  const RandomCase tall_ =
      caseOf({.layout = Layout::planar(20, 400, 1, 8), .resolutions = 2, .codeblock = {16, 16}});
  const std::vector<const RandomCase*> workload_{&small_, &small_, &small_, &tall_, &small_};
  std::vector<Bytes> expected_;
  ContextHandle context_;
};

TEST_F(Sabotage, OfADeviceCall) {
  constexpr size_t kPlacesPerFunction = 3;
  for (const std::string_view function : backend_->pipelineFunctions()) {
    SCOPED_TRACE(function);
    size_t calls = 0;
    ASSERT_THAT(runWorkload([&] { calls = backend_->callCount(function); }), testing::IsEmpty());
    calls = backend_->callCount(function) - calls;

    size_t errors = 0;
    for (size_t place = 1; place <= kPlacesPerFunction; ++place) {
      const size_t skip = calls * place / (kPlacesPerFunction + 1);
      for (const Failure& error : runWorkload([&] { backend_->failCall(function, skip); })) {
        EXPECT_THAT(error.code, testing::AnyOf(backend_->errorCode(), VELZO_J2K_ENC_ERROR_SYSTEM));
        EXPECT_THAT(error.what(), HasSubstr(std::string(function)));
        ++errors;
      }
      replaceContextUnlessItWorks();
    }
    EXPECT_GT(errors, 0);
  }
}

TEST_F(Sabotage, OfAnAllocation) {
  constexpr int64_t kStep = 7;
  for (int64_t skip = 0;; skip += kStep) {
    const auto errors =
        runWorkload([&] { allocator_.refusedRequest = allocator_.requests + skip; });
    for (const Failure& error : errors) EXPECT_THAT(error.what(), HasSubstr("Memory allocation"));
    if (allocator_.requests <= allocator_.refusedRequest) break;
    replaceContextUnlessItWorks();
  }
  replaceContextUnlessItWorks();
}

}  // namespace
}  // namespace velzo::test
