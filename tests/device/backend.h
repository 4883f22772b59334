// What the tests in this directory need to know of a device backend. They use the C interface
// alone, and each backend links them into a program with its own createBackend().
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "tests/support/client.h"

namespace velzo::test {

struct DeviceOptions {
  uint64_t memoryLimit = 64 << 20;
  uint32_t tileLimit = 0;
  // In a device context that the library makes for itself, not the application's, where the
  // platform has such contexts (Backend::hasOwnContexts).
  bool ownContext = false;
};

// What a preprocessor was called with. It is complete once the context has stopped. A test has
// one at a time.
struct PreprocessorCalls {
  PreprocessorCalls() { counted = this; }
  PreprocessorCalls(const PreprocessorCalls&) = delete;
  PreprocessorCalls& operator=(const PreprocessorCalls&) = delete;
  ~PreprocessorCalls() { counted = nullptr; }

  // What init returns: the calls whose address is the context's custom data, or null without it.
  static PreprocessorCalls* initialized(void* contextData, size_t size) {
    if (size != sizeof(PreprocessorCalls*)) return nullptr;
    PreprocessorCalls* calls = *static_cast<PreprocessorCalls**>(contextData);
    ++calls->inits;
    return calls;
  }

  // Counts every release, whatever its value: one without an init has no value to count in, and
  // must show all the same.
  static void released(void* value) {
    if (!counted) {
      ADD_FAILURE() << "A preprocessor was released outside of a test that counts releases";
      return;
    }
    if (value) {
      EXPECT_EQ(value, counted);
    }
    ++counted->releases;
  }

  struct Run {
    Bytes customData;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<velzo_j2k_enc_component_parameters> components;
    size_t sourceSize = 0;
    size_t targetSize = 0;
  };

  int inits = 0;
  std::vector<Run> runs;
  int releases = 0;

 private:
  static inline PreprocessorCalls* counted = nullptr;
};

// One lives for each test, longer than the test's contexts.
class Backend {
 public:
  virtual ~Backend() = default;

  // Those that the device can code, the smallest first; empty if it takes all.
  virtual std::span<const Extent> codeblockSizes() const = 0;

  virtual void addDevice(velzo_j2k_enc_ctx_cfg* contextConfig, const DeviceOptions& options) = 0;
  virtual bool hasOwnContexts() const = 0;

  // Makes a copy in device memory the image's input.
  virtual void setDeviceSamples(velzo_j2k_enc_img* image, const Bytes& samples) = 0;

  // Installs a preprocessor that drops a header: it copies the source's last bytes to the target.
  // It records its calls in the PreprocessorCalls whose address is the context's custom data.
  virtual void setPreprocessor(velzo_j2k_enc_ctx_cfg* contextConfig) = 0;

  // The platform's functions that a running encoder calls, the one of them that waits until a
  // queue of the device is done, and the error code of their failure.
  virtual std::span<const std::string_view> pipelineFunctions() const = 0;
  virtual std::string_view waitFunction() const = 0;
  virtual int errorCode() const = 0;
  virtual size_t callCount(std::string_view function) const = 0;
  // Lets the next `skip` calls succeed and fails the `count` after them, with a status that leaves
  // the device unusable, or else with one that ends only the work that met it.
  virtual void failCall(std::string_view function, size_t skip, bool fatal, size_t count = 1) = 0;
  static constexpr size_t kEveryCall = SIZE_MAX;
  // The error that either status becomes: its code, and words of its message.
  virtual std::pair<int, std::string_view> callError(bool fatal) const = 0;
  // The functions that take device or page-locked memory, and a refusal of one of their calls.
  virtual std::span<const std::string_view> allocationFunctions() const = 0;
  virtual void refuseAllocation(std::string_view function, size_t skip) = 0;
  virtual void stopFailing() = 0;
};

std::unique_ptr<Backend> createBackend();

}  // namespace velzo::test
