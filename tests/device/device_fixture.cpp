/*
 * Holds a context's encoder back until a test has queued its images, then compares what the device
 * makes of them with what the CPU makes of the same samples. A gate is an image whose samples
 * callback blocks, so the images submitted after it pile up behind it until it is opened. The
 * CPU's result is computed first and decides what is expected: its bytes, or a failure with its
 * code and message.
 */
#include "tests/device/device_fixture.h"

namespace velzo::test {

Gate::Gate(velzo_j2k_enc_ctx* context, Extent size)
    : samples_(size.width * size.height), image_(createImage(context)) {
  void* customData = nullptr;
  check(velzo_j2k_enc_img_allocate_custom_data(image_, sizeof(Gate*), &customData));
  *static_cast<Gate**>(customData) = this;
  // The callback and the pointer to this gate must be in place before the encode call, since the
  // encoder may ask for the samples from then on.
  check(velzo_j2k_enc_img_set_samples_callback(image_, supply, nullptr));
  const Recipe recipe{.layout = Layout::planar(size.width, size.height, 1, 8), .resolutions = 1};
  check(velzo_j2k_enc_img_encode(image_, createConfig(context, recipe)));
}

// Without this the encoder would wait for ever when a test leaves early. The image is the last
// member and so the first destroyed, while the samples and promises that the callback uses still
// exist.
Gate::~Gate() { open(); }

void Gate::open() {
  // A promise throws when it is set twice, so the destructor's call does nothing after an explicit
  // one.
  if (!std::exchange(isOpen_, true)) opened_.set_value();
}

int Gate::supply(void* customData, size_t, void** samples, size_t* size) {
  Gate& gate = **static_cast<Gate**>(customData);
  // Set before the wait, so that awaitEncoder() returns while the encoder is held here.
  gate.reached_.set_value();
  gate.opening_.wait();
  *samples = gate.samples_.data();
  *size = gate.samples_.size();
  return 0;
}

RandomCase DeviceTest::caseOf(const Recipe& recipe, Content content, uint32_t seed) {
  const Picture picture = draw(recipe.layout, content, seed);
  return {recipe, picture, pack(picture, recipe.layout)};
}

std::vector<RandomCase> DeviceTest::drawCases(uint32_t firstSeed, uint32_t count,
                                              uint32_t maxSide) const {
  std::vector<RandomCase> cases;
  // A first seed of 500 and a count of 30 draw the seeds 500 to 529.
  for (uint32_t seed = firstSeed; seed < firstSeed + count; ++seed) {
    cases.push_back(drawCase(seed, {maxSide, backend_->codeblockSizes()}));
  }
  return cases;
}

ContextHandle DeviceTest::createDeviceContext(const DeviceOptions& options) {
  const ContextConfigHandle contextConfig = createContextConfig();
  backend_->addDevice(contextConfig, options);
  return createContext(contextConfig);
}

ImageHandle DeviceTest::submitCase(velzo_j2k_enc_ctx* context, const RandomCase& test) {
  return submit(context, createConfig(context, test.recipe), test.samples);
}

// Of an image that the CPU refuses, the same failure.
testing::AssertionResult DeviceTest::hasCpuBytes(velzo_j2k_enc_img* image, const RandomCase& test) {
  Bytes expected;
  try {
    expected = encode(cpu_, test.recipe, test.samples);
  } catch (const Failure& failure) {
    // The image is still waited for, and passes only if it fails in the same way.
    return hasFailed(image, failure.code, failure.what()) << " for " << test.recipe;
  }
  try {
    const Bytes actual = codestreamOf(image);
    if (actual == expected) return testing::AssertionSuccess();
    // Stops at the end of the shorter one: if 10 bytes are the start of an expected 12, the
    // difference is reported at 10.
    const auto difference =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first;
    return testing::AssertionFailure()
           << actual.size() << " bytes differ from the CPU's " << expected.size() << " at "
           << difference - actual.begin() << " for " << test.recipe;
  } catch (const Failure& failure) {
    return testing::AssertionFailure() << failure.what() << " for " << test.recipe;
  }
}

testing::AssertionResult DeviceTest::hasFailed(velzo_j2k_enc_img* image, int code,
                                               std::string_view message) {
  try {
    codestreamOf(image);
    return testing::AssertionFailure() << "the image is done";
  } catch (const Failure& failure) {
    // Only the start of the message has to match, so callers can leave out details that vary.
    const bool expected =
        failure.code == code && std::string_view(failure.what()).starts_with(message);
    return testing::AssertionResult(expected) << failure.code << ": " << failure.what();
  }
}

void DeviceTest::expectCpuBytesInBatches(velzo_j2k_enc_ctx* context,
                                         std::span<const RandomCase> cases) {
  std::vector<ImageHandle> images;
  // Declared after the images, so it is destroyed before them: if a submission throws, the gate
  // opens before their handles go.
  Gate gate(context);
  for (const RandomCase& test : cases) images.push_back(submitCase(context, test));
  gate.open();
  for (size_t index = 0; index < cases.size(); ++index) {
    EXPECT_TRUE(hasCpuBytes(images[index], cases[index])) << "case " << index;
  }
}

}  // namespace velzo::test
