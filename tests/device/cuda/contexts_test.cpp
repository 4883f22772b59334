// What only contexts with CUDA encoders do.
#include <cstring>

#include "tests/api/scene.h"
#include "tests/device/cuda/device_copy.h"
#include "tests/device/device_fixture.h"
#include "tests/support/log_capture.h"

namespace velzo::test {
namespace {

namespace stand_in = cuda_stand_in;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr char kForceRateControl[] = "VELZO_FORCE_GPU_RATE_CONTROL_QOTEW7MUZYBIND";
constexpr int kCudaError = VELZO_J2K_ENC_ERROR_CUDA;

// The default device with another memory size, which is also what limits its allocations. With no
// memory at all, nothing can be allocated on it.
cudaDeviceProp deviceWith(size_t memory, bool integrated = false) {
  cudaDeviceProp device = stand_in::kDefaultDevice;
  device.totalGlobalMem = memory;
  device.integrated = integrated;
  return device;
}

class CudaContexts : public DeviceTest {
 protected:
  // With a CPU thread next to the CUDA encoder, the latter is not the only one, which is why
  // samples in device memory are refused.
  ContextHandle createMixedContext() {
    const ContextConfigHandle config = describe({.threads = {1}});
    backend_->addDevice(config, {});
    return createContext(config);
  }

  // Hands over the pointer itself without a release callback, so the samples must stay in place
  // until the image is done. They may be in any memory, but must have the size of the scene's.
  ImageHandle submitAt(velzo_j2k_enc_ctx* context, const void* samples) {
    ImageHandle image = createImage(context);
    check(velzo_j2k_enc_img_set_samples(image, samples, scene_.samples.size(), nullptr));
    check(velzo_j2k_enc_img_encode(image, createConfig(context, scene_.recipe)));
    return image;
  }

  const Scene scene_;
};

TEST_F(CudaContexts, ShareWhatIsLeftOfEachDevicesBudget) {
  stand_in::setDevices({deviceWith(8'000'000), deviceWith(2'000'000, true)});
  const ContextConfigHandle config = createContextConfig();
  check(velzo_j2k_enc_ctx_cfg_add_cuda_device(config, 0, 1'000'000, 3));
  // A limit of zero asks for a share of what is left. The order of the devices shows that encoders
  // are matched to budgets by device and not by position.
  for (int device : {1, 0, 0}) check(velzo_j2k_enc_ctx_cfg_add_cuda_device(config, device, 0, 0));

  LogCapture log(VELZO_J2K_ENC_LOG_INFO);
  check(velzo_j2k_enc_ctx_stop(createContext(config)));
  std::vector<std::string> lines = log.takeMessages();
  std::erase_if(lines, [](const std::string& line) { return !line.starts_with("Created "); });
  // The expected limits fit a budget of three quarters of the memory, halved for an integrated
  // device. Device 0 has 6000000, of which 1000000 is taken and the rest split into two times
  // 2500000. Device 1 has 1500000, and half of that is 750000.
  EXPECT_THAT(
      lines, ElementsAre("Created CUDA encoder (device: #0 Host stand-in, memory-limit: 1000000, "
                         "tile-limit: 3).",
                         HasSubstr("#1 Host stand-in, memory-limit: 750000,"),
                         HasSubstr("memory-limit: 2500000,"), HasSubstr("memory-limit: 2500000,")));
}

TEST_F(CudaContexts, WorkOnAnyDeviceAndLeaveTheCallersCurrent) {
  // The current device 0 has no memory, so the image can only succeed if the encoder really works
  // on device 1.
  stand_in::setDevices({deviceWith(0), stand_in::kDefaultDevice});
  const ContextConfigHandle config = createContextConfig();
  check(velzo_j2k_enc_ctx_cfg_add_cuda_device(config, 1, 0, 0));
  EXPECT_EQ(encode(createContext(config), scene_.recipe, scene_.samples), scene_.codestream);
  int current = -1;
  cudaGetDevice(&current);
  EXPECT_EQ(current, 0);
}

// Both callbacks leave device 1 selected, which has no memory. An encoder that went on with the
// callback's choice would fail in its next allocation or launch.
TEST_F(CudaContexts, KeepToTheirDeviceWhicheverACallbackSelects) {
  stand_in::setDevices({stand_in::kDefaultDevice, deviceWith(0)});
  const auto init = [](void*, size_t) -> void* {
    cudaSetDevice(1);
    return nullptr;
  };
  const auto run = [](void*, void*, size_t, uint32_t, uint32_t,
                      const velzo_j2k_enc_component_parameters*, uint32_t, const void* source,
                      size_t, void* target, size_t size, cudaStream_t stream) {
    int current = -1;
    cudaGetDevice(&current);
    // Holds for the first image in spite of init, and for the second in spite of the run before
    // it.
    EXPECT_EQ(current, 0);
    // Passes the samples on unchanged, so the codestream must be the scene's own.
    cudaMemcpyAsync(target, source, size, cudaMemcpyDeviceToDevice, stream);
    cudaSetDevice(1);
  };
  const ContextConfigHandle config = createContextConfig();
  backend_->addDevice(config, {});
  check(velzo_j2k_enc_ctx_cfg_set_preprocessor_cuda(config, init, nullptr, run));

  const ContextHandle context = createContext(config);
  Gate gate(context);
  // Two images, so that the encoder has to go on after a run has switched the device.
  const ImageHandle images[] = {submitAt(context, scene_.samples.data()),
                                submitAt(context, scene_.samples.data())};
  gate.open();
  for (const ImageHandle& image : images) EXPECT_EQ(codestreamOf(image), scene_.codestream);
}

TEST_F(CudaContexts, BackOffUntilTheDeviceGrantsTheMemory) {
  stand_in::setDevices({deviceWith(3'000'000)});
  LogCapture log(VELZO_J2K_ENC_LOG_DEBUG);
  // The limit of 4000000 is more than the device has, so a request has to fail on the way. The
  // context is a temporary that ends with this statement, so its deallocation is logged before the
  // messages are taken.
  EXPECT_EQ(encode(createDeviceContext({4'000'000}), scene_.recipe, scene_.samples),
            scene_.codestream);
  const std::vector<std::string> lines = log.takeMessages();
  EXPECT_THAT(lines, Contains(testing::EndsWith("allocation failed (size: 2000000 bytes).")));
  // The encoder got along with less than the 3000000 bytes of the device.
  EXPECT_THAT(lines, Contains("Deallocated 2916032 bytes of device memory from CUDA encoder"));
}

// Tiles of every parity and of a single row or column, and wider than a block of threads.
TEST_F(CudaContexts, TransformLevelsOfEveryParity) {
  std::vector<RandomCase> cases;
  for (const bool lossless : {true, false}) {
    // With tiles of 3x3, an image of 10x10 has tiles of 3x3, 1x3, 3x1 and 1x1, as 10 = 3 * 3 + 1.
    // In the same way 507 = 2 * 253 + 1 gives wide tiles and a single column, and 7 = 2 * 3 + 1 a
    // single row.
    for (const auto& [layout, tile] : {std::pair(Layout::planar(10, 10, 1, 8), Extent{3, 3}),
                                       std::pair(Layout::planar(507, 7, 1, 8), Extent{253, 3})}) {
      cases.push_back(caseOf({.layout = layout,
                              .lossless = lossless,
                              .resolutions = 2,
                              .tile = tile,
                              .codeblock = {16, 16}},
                             Content::Noise));
    }
  }
  expectCpuBytesInBatches(createDeviceContext(), cases);
}

TEST_F(CudaContexts, RefuseACodeblockSizeWithoutAKernelAndSpareItsNeighbours) {
  Recipe recipe = scene_.recipe;
  recipe.codeblock = {8, 512};
  const ContextHandle context = createDeviceContext();
  Gate gate(context);
  // The image with the unsupported size is queued between two good ones while the gate is closed,
  // so they are all waiting together when the encoder goes on.
  const ImageHandle images[] = {submitAt(context, scene_.samples.data()),
                                submit(context, createConfig(context, recipe), scene_.samples),
                                submitAt(context, scene_.samples.data())};
  gate.open();
  EXPECT_EQ(codestreamOf(images[0]), scene_.codestream);
  EXPECT_THAT(images[1].get(), hasFailedWith(VELZO_J2K_ENC_ERROR_UNSUPPORTED_SIZE,
                                             "Unsupported code-block size 8x512 on CUDA encoder"));
  EXPECT_EQ(codestreamOf(images[2]), scene_.codestream);
}

TEST_F(CudaContexts, FailTheImageWhicheverLaunchFailsAndGoOn) {
  const Recipe recipe{.layout = Layout::planar(20, 20, 1, 8), .resolutions = 2, .limits = {{200}}};
  const RandomCase test = caseOf(recipe);
  // The variable is set just while this context is created, so contexts of other tests do not see
  // it.
  setenv(kForceRateControl, "", true);
  const ContextHandle context = createDeviceContext();
  unsetenv(kForceRateControl);
  const size_t before = stand_in::callCount("cudaLaunchKernel");
  const Bytes expected = encode(context, recipe, test.samples);
  // One undisturbed encoding tells how many launches there are to fail. The exact number is
  // checked too, so that the loop is known to cover the rate control.
  const size_t launches = stand_in::callCount("cudaLaunchKernel") - before;
  EXPECT_EQ(launches, 24u) << "eight stages and sixteen steps of rate control";

  for (size_t skip = 0; skip < launches; ++skip) {
    // Lets the first launches through and fails the next: the first with a skip of 0, the last of
    // the 24 with 23.
    stand_in::failCalls("cudaLaunchKernel", cudaErrorInvalidConfiguration, skip);
    // The context is the same in every round, so each round also shows that the failure before it
    // has left the encoder working.
    EXPECT_TRUE(hasFailed(submitCase(context, test), kCudaError,
                          "CUDA ERROR 'invalid launch shape': cudaLaunchKernel ("));
  }
  EXPECT_EQ(encode(context, recipe, test.samples), expected);
}

TEST_F(CudaContexts, RefuseDeviceSamplesOnceStoppedAndSayWhy) {
  const ContextHandle context = createDeviceContext();
  check(velzo_j2k_enc_ctx_stop(context));
  const DeviceCopy copy(scene_.samples);
  // An image can still be created on a stopped context. It is the samples that are refused, with
  // the reason in the message.
  EXPECT_THAT(velzo_j2k_enc_img_set_samples_cuda(createImage(context).get(), 0, copy.get(),
                                                 scene_.samples.size(), nullptr),
              isRefusal(kInvalidState,
                        "Cannot take samples in device memory because the "
                        "encoder context has been stopped."));
}

// After a fault in a kernel the runtime refuses every call.
TEST_F(CudaContexts, FailAllImagesWhenTheDeviceIsLost) {
  const ContextHandle context = createDeviceContext({.tileLimit = 1});
  // One image goes through first, so that the fault later meets an encoder that has already
  // worked.
  encode(context, scene_.recipe, scene_.samples);
  Gate gate(context);
  std::vector<ImageHandle> images;
  for (int index = 0; index < 5; ++index)
    images.push_back(submitAt(context, scene_.samples.data()));
  // Twenty calls of any function still succeed after the gate opens, and then every call fails
  // until stopFailing().
  stand_in::failCalls(stand_in::kEveryFunction, cudaErrorLaunchFailure, 20, stand_in::kForever);
  gate.open();
  for (const ImageHandle& image : images) {
    // Images that the encoder had not begun must report the fault as well, rather than wait
    // forever.
    EXPECT_THAT([&] { codestreamOf(image); },
                testing::ThrowsMessage<Failure>(HasSubstr("launch failure")));
  }
  stand_in::stopFailing();
  // The runtime works again by now, so the error can only come from what the context remembered.
  EXPECT_THAT(velzo_j2k_enc_ctx_stop(context), isRefusal(kCudaError, HasSubstr("launch failure")));
}

// A status after which the runtime refuses every call breaks the encoder down at once; any other
// ends only the batch that met it.
TEST_F(CudaContexts, BreakDownOnlyOnAFaultThatLeavesTheDeviceUnusable) {
  const struct {
    cudaError_t status;
    const char* text;
    bool lost;
  } failures[] = {{cudaErrorIllegalAddress, "illegal address", true},
                  {cudaErrorMisalignedAddress, "misaligned address", true},
                  {cudaErrorAssert, "device-side assert", true},
                  {cudaErrorECCUncorrectable, "uncorrectable ECC error", true},
                  {cudaErrorInvalidPtx, "invalid PTX", true},
                  {cudaErrorContained, "contained device error", true},
                  {cudaErrorInvalidValue, "invalid value", false},
                  {cudaErrorMemoryAllocation, "out of memory", false}};
  for (const auto& [status, text, lost] : failures) {
    SCOPED_TRACE(text);
    // A context for each status, since one that has broken down cannot be used for the next.
    const ContextHandle context = createDeviceContext({.tileLimit = 1});
    // Two launches succeed and the third fails, in the midst of the first image.
    stand_in::failCalls("cudaLaunchKernel", status, 2);
    // Those after the first are refused once the encoder has broken down.
    constexpr size_t kImages = 3;
    size_t failed = 0;
    for (size_t index = 0; index < kImages; ++index) {
      try {
        // Waits for each image before the next is submitted, so the later ones meet an encoder
        // that has already dealt with the failure.
        codestreamOf(submitAt(context, scene_.samples.data()));
      } catch (const Failure& failure) {
        EXPECT_THAT(failure.what(), HasSubstr(text));
        ++failed;
      }
    }
    stand_in::stopFailing();
    if (lost) {
      // A single launch failed, yet all three images do, with the text of that first status.
      EXPECT_EQ(failed, kImages);
      EXPECT_THAT(velzo_j2k_enc_ctx_stop(context), isRefusal(kCudaError, HasSubstr(text)));
    } else {
      // The first image takes the failure and the two after it succeed on the same context.
      EXPECT_EQ(failed, 1);
      EXPECT_NO_THROW(encode(context, scene_.recipe, scene_.samples));
      EXPECT_EQ(velzo_j2k_enc_ctx_stop(context), VELZO_J2K_ENC_SUCCESS);
    }
  }
}

// The sound encoder finds its batch too large just when the queue takes no task back any more.
TEST_F(CudaContexts, LetTheOtherDeviceFinishItsBatchWhenOneIsLost) {
  // Three images fill the context: one at each of the two encoders, and one that waits until an
  // encoder is free.
  const ContextConfigHandle config = describe({.threads = {}, .imageLimit = 3});
  for (int count = 0; count < 2; ++count) backend_->addDevice(config, {.memoryLimit = 100'000});
  const ContextHandle context = createContext(config);
  Gate lost(context);
  lost.awaitEncoder();
  Gate sound(context);
  sound.awaitEncoder();
  // Both encoders are held at their gates, so this image stays in the queue. Opening the second
  // gate frees that encoder to take it, which leaves the first encoder with its own image.
  Gate tooLarge(context, {20, 4000});
  sound.open();
  tooLarge.awaitEncoder();

  // Starts once both encoders are held again, so the first one to go on is the one that meets the
  // fault.
  stand_in::failCalls(stand_in::kEveryFunction, cudaErrorLaunchFailure, 0, stand_in::kForever);
  lost.open();
  // The context is full, so only the breakdown ends this wait.
  check(velzo_j2k_enc_ctx_is_saturated(context, VELZO_J2K_ENC_SATURATION_WAIT, nullptr));
  // Must come before the last gate opens, or the sound encoder would meet the fault as well.
  stand_in::stopFailing();
  tooLarge.open();
  // This image has not seen the fault itself. It fails because its batch has to be divided when
  // the queue is already closed.
  EXPECT_THAT(tooLarge.image(), hasFailedWith(kInvalidState, HasSubstr("has been interrupted")));
  // Its own batch fails with the fault itself.
  EXPECT_THAT(lost.image(), hasFailedWith(kCudaError, HasSubstr("launch failure")));
  // Finished before the breakdown, so its result stays available.
  EXPECT_NO_THROW(codestreamOf(sound.image()));
  EXPECT_THAT(velzo_j2k_enc_ctx_stop(context), isRefusal(kCudaError, HasSubstr("launch failure")));
}

TEST_F(CudaContexts, FindOutWhatMemoryTheirInputIsIn) {
  const DeviceCopy onDevice(scene_.samples);
  void* pinned = nullptr;
  cudaHostAlloc(&pinned, scene_.samples.size(), cudaHostAllocPortable);
  std::memcpy(pinned, scene_.samples.data(), scene_.samples.size());

  // Only page-locked samples are uploaded from where they are, in rows.
  const ContextHandle context = createDeviceContext();
  // Each pointer comes with whether its upload is expected to use the copy in rows. All three must
  // give the same codestream.
  const std::pair<const void*, bool> inputs[] = {
      {scene_.samples.data(), false}, {pinned, true}, {onDevice.get(), false}};
  for (const auto& [samples, direct] : inputs) {
    const size_t before = stand_in::callCount("cudaMemcpy2DAsync");
    EXPECT_EQ(codestreamOf(submitAt(context, samples)), scene_.codestream);
    EXPECT_EQ(stand_in::callCount("cudaMemcpy2DAsync") > before, direct);
  }
  // Succeeds only if the pointer is still a live allocation of the runtime.
  EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);

  const ContextHandle mixed = createMixedContext();
  EXPECT_THAT(velzo_j2k_enc_img_set_samples(createImage(mixed), onDevice.get(),
                                            scene_.samples.size(), nullptr),
              isRefusal(VELZO_J2K_ENC_ERROR_WRONG_MEMORY_KIND, HasSubstr("Single CUDA encoder")));

  stand_in::setDevices({stand_in::kDefaultDevice, stand_in::kDefaultDevice});
  // The copy is allocated on the device that is current, so device 1 is selected just for its
  // construction.
  cudaSetDevice(1);
  const DeviceCopy elsewhere(scene_.samples);
  cudaSetDevice(0);
  EXPECT_THAT(velzo_j2k_enc_img_set_samples(createImage(context), elsewhere.get(),
                                            scene_.samples.size(), nullptr),
              isRefusal(VELZO_J2K_ENC_ERROR_WRONG_MEMORY_KIND, HasSubstr("CUDA device #1,")));

  // A context without CUDA encoders must not ask the runtime about a pointer at all.
  const size_t queries = stand_in::callCount("cudaPointerGetAttributes");
  encode(cpu_, scene_.recipe, scene_.samples);
  EXPECT_EQ(stand_in::callCount("cudaPointerGetAttributes"), queries);
}

// Plays an application that hands out samples in device memory through callbacks. It has to
// outlive its images, as they carry its address.
struct DeviceSamples {
  int32_t device;
  void* memory;
  size_t size;
  int releases = 0;

  // The custom data is a copy of the pointer to this object, not the object, hence the two
  // dereferences.
  static DeviceSamples& of(void* data) { return **static_cast<DeviceSamples**>(data); }

  static int acquire(void* data, size_t, int32_t* device, void** memory, size_t* size) {
    // Reports whatever device the object claims, even if the memory is on another one.
    std::tie(*device, *memory, *size) = std::tie(of(data).device, of(data).memory, of(data).size);
    return 0;
  }

  static void release(void* data, size_t, int32_t device, void* memory, size_t size) {
    // The release must get back exactly what acquire() has given out.
    EXPECT_EQ(std::tie(device, memory, size),
              std::tie(of(data).device, of(data).memory, of(data).size));
    ++of(data).releases;
  }

  ImageHandle submit(velzo_j2k_enc_ctx* context, const Recipe& recipe) {
    ImageHandle image = createImage(context);
    attach(image, this);
    // No samples are set here. The encoder asks for them later, so a wrong device shows in the
    // image's result and not in this call.
    check(velzo_j2k_enc_img_set_samples_callback_cuda(image, acquire, release));
    check(velzo_j2k_enc_img_encode(image, createConfig(context, recipe)));
    return image;
  }
};

TEST_F(CudaContexts, TakeDeviceSamplesOnlyOnTheirOnlyEncodersDevice) {
  const DeviceCopy memory(scene_.samples);
  DeviceSamples right{0, memory.get(), scene_.samples.size()};
  // The memory is really on device 0. The claimed number alone must lead to the refusal.
  DeviceSamples wrong{1, memory.get(), scene_.samples.size()};
  const auto mismatch = HasSubstr("'device_id' doesn't match the configured CUDA device");

  const ContextHandle context = createDeviceContext();
  EXPECT_EQ(codestreamOf(right.submit(context, scene_.recipe)), scene_.codestream);
  EXPECT_THAT(wrong.submit(context, scene_.recipe).get(), hasFailedWith(kUnsupported, mismatch));
  EXPECT_THAT(
      velzo_j2k_enc_img_set_samples_cuda(createImage(context), 1, wrong.memory, wrong.size, {}),
      isRefusal(kUnsupported, mismatch));
  const ContextHandle mixed = createMixedContext();
  EXPECT_THAT(right.submit(mixed, scene_.recipe).get(),
              hasFailedWith(kUnsupported, HasSubstr("Single CUDA encoder must be configured.")));
  // The one image that was encoded has released its samples once. Samples that were refused are
  // not released, neither those for the wrong device nor those for the mixed context.
  EXPECT_EQ(std::pair(right.releases, wrong.releases), std::pair(1, 0));
}

}  // namespace
}  // namespace velzo::test
