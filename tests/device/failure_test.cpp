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

// Whichever call of the device fails for an image, with a status that leaves the device usable,
// the image fails with it, and the encoder goes on.
TEST_F(Failures, OfAnyDeviceCallSpareTheEncoder) {
  const auto [code, words] = backend_->callError(false);
  const ContextHandle context = createDeviceContext();
  const Bytes expected = encode(cpu_, small_.recipe, small_.samples);
  for (const std::string_view function : backend_->pipelineFunctions()) {
    SCOPED_TRACE(function);
    const size_t before = backend_->callCount(function);
    encode(context, small_.recipe, small_.samples);
    const size_t calls = backend_->callCount(function) - before;

    size_t errors = 0;
    for (size_t skip = 0; skip < calls; ++skip) {
      backend_->failCall(function, skip, false);
      try {
        EXPECT_EQ(encode(context, small_.recipe, small_.samples), expected) << skip;
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, code) << failure.what();
        EXPECT_THAT(failure.what(),
                    AllOf(HasSubstr(std::string(function)), HasSubstr(std::string(words))));
        ++errors;
      }
      backend_->stopFailing();
    }
    EXPECT_EQ(errors > 0, calls > 0) << calls << " calls";
    EXPECT_EQ(encode(context, small_.recipe, small_.samples), expected);
  }
  EXPECT_EQ(velzo_j2k_enc_ctx_stop(context), VELZO_J2K_ENC_SUCCESS);
}

// A device that cannot be set up fails the context's creation, beside a CPU encoder too, rather
// than the images that the CPU encoder could have encoded.
TEST_F(Failures, ToGetAnyDeviceMemoryFailTheContextsCreation) {
  LogCapture log(VELZO_J2K_ENC_LOG_INFO);
  createDeviceContext({.memoryLimit = 2175});
  EXPECT_THAT(log.takeMessages(),
              testing::IsSupersetOf({HasSubstr("deviceBuffer1->size(): 1056"),
                                     HasSubstr("Deallocated 2112 bytes of device memory from ")}));

  for (const bool withCpu : {false, true}) {
    SCOPED_TRACE(withCpu ? "beside a CPU encoder" : "alone");
    const ContextConfigHandle contextConfig = createContextConfig();
    if (withCpu) check(velzo_j2k_enc_ctx_cfg_add_cpu_threads(contextConfig, 1));
    backend_->addDevice(contextConfig, {.memoryLimit = 2111});
    velzo_j2k_enc_ctx* context = nullptr;
    EXPECT_EQ(velzo_j2k_enc_ctx_create(contextConfig, &context), VELZO_J2K_ENC_ERROR_OUT_OF_MEMORY);
    EXPECT_STREQ(velzo_j2k_enc_get_last_error(), "Unable to allocate device buffers.");
    EXPECT_EQ(context, nullptr);
  }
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

  // An encoder that has broken down refuses images, with the words of its fault, and its stop says
  // so, once. Otherwise the failure ended no more than the images that met it.
  void expectStop(bool brokenDown, std::string_view fault) {
    backend_->stopFailing();
    if (brokenDown) {
      EXPECT_THAT([&] { encode(context_, small_.recipe, small_.samples); },
                  testing::ThrowsMessage<Failure>(HasSubstr(std::string(fault))));
      EXPECT_NE(velzo_j2k_enc_ctx_stop(context_), VELZO_J2K_ENC_SUCCESS);
      EXPECT_THAT(velzo_j2k_enc_get_last_error(),
                  testing::StartsWith("Encoder unexpectedly stopped: "));
    } else {
      EXPECT_EQ(encode(context_, small_.recipe, small_.samples),
                encode(cpu_, small_.recipe, small_.samples));
    }
    EXPECT_EQ(velzo_j2k_enc_ctx_stop(context_), VELZO_J2K_ENC_SUCCESS);
    context_.reset();
    EXPECT_EQ(allocator_.liveBlocks, 0);
  }

  // A refused allocation ends no more than the images that met it.
  void expectItStillWorks() {
    allocator_.refusedRequest = CountingAllocator::kNever;
    EXPECT_NO_THROW(encode(context_, small_.recipe, small_.samples));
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

// A status that leaves the device unusable breaks the encoder down. Any other fails the one image
// of the batch that met it, and the encoder goes on, unless it cannot wait for the device any more.
TEST_F(Sabotage, OfADeviceCall) {
  const struct {
    bool fatal;
    size_t count;
    size_t places;  // Per function.
  } failures[] = {{true, 1, 3}, {false, 1, 3}, {false, Backend::kEveryCall, 1}};
  for (const auto& [fatal, count, places] : failures) {
    const auto [code, words] = backend_->callError(fatal);
    for (const std::string_view function : backend_->pipelineFunctions()) {
      SCOPED_TRACE(testing::Message() << function << (fatal ? " fatally" : "")
                                      << (count == 1 ? " once" : " for ever"));
      const bool brokenDown = fatal || (count > 1 && function == backend_->waitFunction());
      size_t calls = 0;
      ASSERT_THAT(runWorkload([&] { calls = backend_->callCount(function); }), testing::IsEmpty());
      calls = backend_->callCount(function) - calls;

      size_t errors = 0;
      for (size_t place = 1; place <= places; ++place) {
        const size_t skip = calls * place / (places + 1);
        const auto failed = runWorkload([&] { backend_->failCall(function, skip, fatal, count); });
        for (const Failure& error : failed) {
          // A breakdown fails the images that it meets as those of a stopped encoder.
          const int stopped = brokenDown ? VELZO_J2K_ENC_ERROR_SYSTEM : code;
          EXPECT_THAT(error.code, testing::AnyOf(code, stopped)) << error.what();
          EXPECT_THAT(error.what(),
                      AllOf(HasSubstr(std::string(function)), HasSubstr(std::string(words))));
        }
        if (!brokenDown && count == 1) {
          EXPECT_LE(failed.size(), 1);
        }
        errors += failed.size();
        expectStop(brokenDown, words);
      }
      EXPECT_GT(errors, 0);
    }
  }
}

TEST_F(Sabotage, OfAnAllocation) {
  constexpr int64_t kStep = 7;
  for (int64_t skip = 0;; skip += kStep) {
    const auto errors =
        runWorkload([&] { allocator_.refusedRequest = allocator_.requests + skip; });
    for (const Failure& error : errors) EXPECT_THAT(error.what(), HasSubstr("Memory allocation"));
    if (allocator_.requests <= allocator_.refusedRequest) break;
    expectItStillWorks();
  }
  expectItStillWorks();
}

// One refusal of memory, anywhere from the context's creation to the end of its first image: the
// context is not made, or that image encodes all the same or fails with the refusal's own error,
// and the context goes on.
class Refusals : public DeviceTest {
 protected:
  // What of a run the refusals sweep: the context's creation, its first image, or both.
  enum class Span { Both, Creation, Image };

  struct Case {
    const RandomCase& test;
    uint64_t memoryLimit = 1'000'000;
    bool ownContext = false;  // DeviceOptions::ownContext
    Span span = Span::Both;
  };

  // Refuses each place of the case's span in turn, and returns their count.
  int64_t refuseEach(const Case& refused, std::string_view function) {
    const int64_t created = refused.span == Span::Both ? 0 : creationPlaces(refused, function);
    const int64_t first = refused.span == Span::Image ? created : 0;
    int64_t place = first;
    while ((refused.span != Span::Creation || place < created) &&
           refuseOnce(refused, function, place)) {
      ++place;
    }
    return place - first;
  }

  // The host allocator refuses its `place`-th request, or else, unless `function` is empty, the
  // device refuses the `place`-th call of `function`. False once that lay beyond the first image.
  bool refuseOnce(const Case& refused, std::string_view function, int64_t place) {
    const RandomCase& test = refused.test;
    CountingAllocator allocator;
    const size_t callsBefore = function.empty() ? 0 : backend_->callCount(function);
    if (function.empty()) {
      allocator.refusedRequest = place;
    } else {
      backend_->refuseAllocation(function, place);
    }
    ContextHandle context;
    try {
      context = createContext(configure(refused, allocator));
    } catch (const Failure& failure) {
      // A context may refuse to be made, and then leaves nothing behind.
      expectRefusal(failure, function);
      backend_->stopFailing();
      EXPECT_EQ(allocator.liveBlocks, 0);
      return true;
    }

    const Bytes expected = encode(cpu_, test.recipe, test.samples);
    try {
      EXPECT_EQ(encodeOwnCopy(context, test), expected);
    } catch (const Failure& failure) {
      expectRefusal(failure, function);
    }
    const bool reached = function.empty() ? allocator.requests > allocator.refusedRequest
                                          : backend_->callCount(function) > callsBefore + place;
    allocator.refusedRequest = CountingAllocator::kNever;
    backend_->stopFailing();

    try {
      EXPECT_EQ(encodeOwnCopy(context, test), expected);
    } catch (const Failure& failure) {
      ADD_FAILURE() << "the next image: " << failure.what();
    }
    EXPECT_EQ(velzo_j2k_enc_ctx_destroy(context.release()), VELZO_J2K_ENC_SUCCESS)
        << velzo_j2k_enc_get_last_error();
    EXPECT_EQ(allocator.liveBlocks, 0);
    return reached;
  }

  ContextConfigHandle configure(const Case& refused, CountingAllocator& allocator) {
    ContextConfigHandle contextConfig = createContextConfig();
    check(velzo_j2k_enc_ctx_cfg_set_allocator(contextConfig, CountingAllocator::allocate,
                                              CountingAllocator::deallocate, &allocator));
    backend_->addDevice(contextConfig,
                        {.memoryLimit = refused.memoryLimit, .ownContext = refused.ownContext});
    return contextConfig;
  }

  // The requests, or calls of `function`, that the creation of the case's context makes.
  int64_t creationPlaces(const Case& refused, std::string_view function) {
    CountingAllocator allocator;
    const size_t callsBefore = function.empty() ? 0 : backend_->callCount(function);
    const ContextHandle context = createContext(configure(refused, allocator));
    return function.empty() ? allocator.requests.load()
                            : static_cast<int64_t>(backend_->callCount(function) - callsBefore);
  }

  // The platform has no device context of the library's own to run it in.
  bool skips(const Case& refused) const {
    return refused.ownContext && !backend_->hasOwnContexts();
  }

  void expectRefusal(const Failure& failure, std::string_view function) const {
    if (function.empty()) {
      EXPECT_EQ(failure.code, VELZO_J2K_ENC_ERROR_OUT_OF_MEMORY) << failure.what();
      EXPECT_THAT(failure.what(), HasSubstr("Memory allocation"));
    } else {
      EXPECT_THAT(failure.code,
                  testing::AnyOf(backend_->errorCode(), VELZO_J2K_ENC_ERROR_OUT_OF_MEMORY))
          << failure.what();
    }
  }

  // A sanitizer sees a copy that is never released, or released twice. Only an image that has
  // been encoded releases its samples.
  static Bytes encodeOwnCopy(velzo_j2k_enc_ctx* context, const RandomCase& test) {
    auto copy = std::make_unique<uint8_t[]>(test.samples.size());
    std::copy(test.samples.begin(), test.samples.end(), copy.get());
    const ImageHandle image = createImage(context);
    check(velzo_j2k_enc_img_set_samples(
        image, copy.get(), test.samples.size(),
        [](void*, size_t, void* samples, size_t) { delete[] static_cast<uint8_t*>(samples); }));
    check(velzo_j2k_enc_img_encode(image, createConfig(context, test.recipe)));
    static_cast<void>(copy.release());
    return codestreamOf(image);
  }

  const RandomCase lossless_ =
      caseOf({.layout = Layout::planar(64, 48, 1, 8), .lossless = true, .resolutions = 3});
  const RandomCase rateLimited_ =
      caseOf({.layout = Layout::planar(64, 48, 1, 8), .resolutions = 3, .limits = {{600}}});
  // Too large for the device's memory, so coded in passes over windows of its rows.
  const RandomCase tall_ =
      caseOf({.layout = Layout::planar(20, 400, 1, 8), .resolutions = 2, .codeblock = {16, 16}});
  const Case small_{lossless_};
  // Of these only the image differs from the first.
  const Case limited_{rateLimited_, 1'000'000, false, Span::Image};
  const Case large_{tall_, 100'000, false, Span::Image};
  // A device context of the library's own changes only the context's creation, where the device
  // is set up.
  const Case inOwnContext_{lossless_, 1'000'000, true, Span::Creation};
};

TEST_F(Refusals, OfTheHostAllocatorFailOnlyTheirImage) {
  for (const Case& refused : {small_, limited_, large_, inOwnContext_}) {
    if (skips(refused)) continue;
    SCOPED_TRACE(testing::Message()
                 << refused.test.recipe << (refused.ownContext ? " in a context of its own" : ""));
    EXPECT_GT(refuseEach(refused, ""), 10);
  }
}

TEST_F(Refusals, OfTheDeviceFailOnlyTheirImage) {
  for (const Case& refused : {small_, large_, inOwnContext_}) {
    if (skips(refused)) continue;
    int64_t places = 0;
    for (const std::string_view function : backend_->allocationFunctions()) {
      SCOPED_TRACE(testing::Message() << function << " for " << refused.test.recipe
                                      << (refused.ownContext ? " in a context of its own" : ""));
      places += refuseEach(refused, function);
    }
    EXPECT_GT(places, 0);
  }
}

}  // namespace
}  // namespace velzo::test
