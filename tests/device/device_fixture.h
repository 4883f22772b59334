// The fixture of the tests that every device backend must pass.
#pragma once

#include <gtest/gtest.h>

#include <future>

#include "tests/device/backend.h"
#include "tests/support/random_case.h"

namespace velzo::test {

// Keeps a context's one device encoder waiting until it is opened, so that the images submitted
// meanwhile are all in the queue when it goes on. Its own blank image leads the first batch.
class Gate {
 public:
  explicit Gate(velzo_j2k_enc_ctx* context, Extent size = {1, 1});
  // Waits for its image, whatever becomes of it.
  ~Gate();

  // Returns once the encoder has come to it.
  void awaitEncoder() { reached_.get_future().wait(); }
  void open();

  velzo_j2k_enc_img* image() const { return image_; }

 private:
  static int supply(void* customData, size_t, void** samples, size_t* size);

  std::promise<void> reached_;
  std::promise<void> opened_;
  std::future<void> opening_ = opened_.get_future();
  bool isOpen_ = false;
  Bytes samples_;
  ImageHandle image_;
};

class DeviceTest : public testing::Test {
 protected:
  static RandomCase caseOf(const Recipe& recipe, Content content = Content::Natural,
                           uint32_t seed = 1);
  std::vector<RandomCase> drawCases(uint32_t firstSeed, uint32_t count, uint32_t maxSide) const;

  ContextHandle createDeviceContext(const DeviceOptions& options = {});
  static ImageHandle submitCase(velzo_j2k_enc_ctx* context, const RandomCase& test);

  // Waits for the image, which has the CPU's bytes or fails as it does on the CPU.
  testing::AssertionResult hasCpuBytes(velzo_j2k_enc_img* image, const RandomCase& test);
  static testing::AssertionResult hasFailed(velzo_j2k_enc_img* image, int code,
                                            std::string_view message);

  // Submits the cases, all of them before the device begins.
  void expectCpuBytesInBatches(velzo_j2k_enc_ctx* context, std::span<const RandomCase> cases);

  std::unique_ptr<Backend> backend_ = createBackend();
  ContextHandle cpu_ = createCpuContext();
};

}  // namespace velzo::test
