// Samples that are on the device before the encoder reads them: the caller's, or a preprocessor's.
#include <thread>

#include "tests/device/device_fixture.h"
#include "tests/support/log_capture.h"

namespace velzo::test {
namespace {

class DeviceInput : public DeviceTest {
 protected:
  // The preprocessor's init finds calls_ through the context's custom data. That comes only once
  // the encoder has readied its device, which an init at that point would not have seen.
  ContextHandle createPreprocessingContext(const DeviceOptions& options = {}) {
    const ContextConfigHandle contextConfig = createContextConfig();
    backend_->addDevice(contextConfig, options);
    backend_->setPreprocessor(contextConfig);
    LogCapture log(VELZO_J2K_ENC_LOG_INFO);
    ContextHandle context = createContext(contextConfig);
    awaitMessage(log, "deviceBuffer1->size(): ");

    void* customData = nullptr;
    check(velzo_j2k_enc_ctx_allocate_custom_data(context, sizeof(PreprocessorCalls*), &customData));
    *static_cast<PreprocessorCalls**>(customData) = &calls_;
    return context;
  }

  static void awaitMessage(LogCapture& log, std::string_view start) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& message : log.takeMessages()) {
        if (message.starts_with(start)) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "No message began with \"" << start << '"';
  }

  PreprocessorCalls calls_;
};

TEST_F(DeviceInput, IsReadInPlace) {
  std::vector<RandomCase> cases = drawCases(500, 30, 60);
  // Too tall for the memory, and so read in passes.
  cases.push_back(caseOf({.layout = Layout::planar(40, 9000, 1, 8), .codeblock = {16, 16}}));

  const ContextHandle context = createDeviceContext({.memoryLimit = 2'000'000});
  std::vector<ImageHandle> images;
  for (const RandomCase& test : cases) {
    const ImageHandle& image = images.emplace_back(createImage(context));
    backend_->setDeviceSamples(image, test.samples);
    check(velzo_j2k_enc_img_encode(image, createConfig(context, test.recipe)));
  }
  for (size_t index = 0; index < cases.size(); ++index) {
    EXPECT_TRUE(hasCpuBytes(images[index], cases[index]));
  }
}

TEST_F(DeviceInput, ComesFromThePreprocessorOnceForEachImage) {
  constexpr size_t kHeaderBytes = 12;
  std::vector<RandomCase> cases = drawCases(600, 24, 60);
  // An image that cannot keep its limits fails before it needs its samples.
  for (auto& [recipe, picture, samples] : cases) encodeRaisingLimits(cpu_, recipe, samples);
  std::vector<Bytes> sources(cases.size(), Bytes(kHeaderBytes, 0xEE));

  // Too little memory for one batch: an image that overflows one must move to the next whole.
  const ContextHandle context = createPreprocessingContext({.memoryLimit = 2'000'000});
  std::vector<ImageHandle> images;
  Gate gate(context);
  for (uint8_t index = 0; const RandomCase& test : cases) {
    Bytes& source = sources[index];
    source.insert(source.end(), test.samples.begin(), test.samples.end());
    const ImageHandle& image = images.emplace_back(createImage(context));
    if (index % 3 == 0) {
      backend_->setDeviceSamples(image, source);
    } else {
      check(velzo_j2k_enc_img_set_samples(image, source.data(), source.size(), nullptr));
    }
    void* customData = nullptr;
    check(velzo_j2k_enc_img_allocate_custom_data(image, 1, &customData));
    *static_cast<uint8_t*>(customData) = index++;
    check(velzo_j2k_enc_img_encode(image, createConfig(context, test.recipe)));
  }
  gate.open();
  check(velzo_j2k_enc_ctx_stop(context));

  EXPECT_EQ(std::pair(calls_.inits, calls_.releases), std::pair(1, 1));
  ASSERT_EQ(calls_.runs.size(), 1 + cases.size());
  for (uint8_t index = 0; index < cases.size(); ++index) {
    EXPECT_TRUE(hasCpuBytes(images[index], cases[index]));
    const Layout& layout = cases[index].recipe.layout;
    const PreprocessorCalls::Run& run = calls_.runs[1 + index];
    EXPECT_EQ(run.customData, Bytes{index});
    EXPECT_EQ(std::pair(run.width, run.height), std::pair(layout.width, layout.height));
    EXPECT_EQ(run.sourceSize, run.targetSize + kHeaderBytes);
    ASSERT_EQ(run.components.size(), layout.formats.size());
    if (layout.type != 0) continue;

    auto fields = [](const auto& f) {
      return std::vector<int64_t>{f.data_type,        static_cast<int64_t>(f.offset),
                                  f.stride_x,         f.stride_y,
                                  f.bit_depth,        f.bit_shift,
                                  f.is_signed,        f.sampling_factor_x,
                                  f.sampling_factor_y};
    };
    EXPECT_EQ(fields(run.components.back()), fields(layout.formats.back()));
  }
}

// The init waits for the first image, and so sees the context's custom data even when that came
// after the encoder had readied its device. Without an image there is nothing to release.
TEST_F(DeviceInput, PreprocessorIsInitialisedForTheFirstImage) {
  check(velzo_j2k_enc_ctx_stop(createPreprocessingContext()));
  EXPECT_EQ(std::pair(calls_.inits, calls_.releases), std::pair(0, 0));

  const RandomCase test = caseOf({.layout = Layout::planar(20, 20, 1, 8)});
  const ContextHandle context = createPreprocessingContext();
  EXPECT_TRUE(hasCpuBytes(submitCase(context, test), test));
  check(velzo_j2k_enc_ctx_stop(context));
  EXPECT_EQ(std::pair(calls_.inits, calls_.releases), std::pair(1, 1));
  EXPECT_EQ(calls_.runs.size(), 1u);
}

// Damaged after the image was queued, the context's block stops the init and the encoder with it.
TEST_F(DeviceInput, DamagedContextDataStopsThePreprocessor) {
  const ContextHandle context = createPreprocessingContext();
  static uint8_t* block;
  check(velzo_j2k_enc_ctx_get_custom_data(context, reinterpret_cast<void**>(&block), nullptr));
  // Past the test of the encode call, before the queue has the image.
  auto damage = [](void*, uint32_t, const char* message, int32_t, velzo_j2k_enc_ctx*, int32_t,
                   void*) {
    if (std::string_view(message).starts_with("Image (")) block[sizeof(PreprocessorCalls*)] ^= 1;
  };
  check(velzo_j2k_enc_log(VELZO_J2K_ENC_LOG_INFO, damage, nullptr));
  const RandomCase test = caseOf({.layout = Layout::planar(20, 20, 1, 8)});
  const ImageHandle image = submitCase(context, test);
  check(velzo_j2k_enc_log(VELZO_J2K_ENC_LOG_SILENT, nullptr, nullptr));
  EXPECT_TRUE(hasFailed(image, VELZO_J2K_ENC_ERROR_SYSTEM,
                        "Image cannot be encoded because the encoder unexpectedly stopped: Custom "
                        "data are invalid."));
  EXPECT_EQ(velzo_j2k_enc_ctx_stop(context), VELZO_J2K_ENC_ERROR_INVALID_STATE);
  EXPECT_EQ(std::pair(calls_.inits, calls_.releases), std::pair(0, 0));
  block[sizeof(PreprocessorCalls*)] ^= 1;
}

TEST_F(DeviceInput, CannotBePreprocessedInPasses) {
  const RandomCase large = caseOf({.layout = Layout::planar(200, 200, 3, 8), .tile = {50, 50}});
  const RandomCase small = caseOf({.layout = Layout::planar(20, 20, 1, 8)});
  const ContextHandle context = createPreprocessingContext({.memoryLimit = 400'000});
  EXPECT_TRUE(hasFailed(submitCase(context, large), VELZO_J2K_ENC_ERROR_OUT_OF_DEVICE_MEMORY,
                        "Not enough allocated memory on device to preprocess and encode image."));
  EXPECT_TRUE(hasCpuBytes(submitCase(context, small), small));
  check(velzo_j2k_enc_ctx_stop(context));
  EXPECT_EQ(std::pair(calls_.inits, calls_.releases), std::pair(1, 1));
}

}  // namespace
}  // namespace velzo::test
