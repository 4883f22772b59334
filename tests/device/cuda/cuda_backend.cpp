// Runs the tests that all backends share on the CUDA stand-in.
#include <list>

#include "tests/device/backend.h"
#include "tests/device/cuda/device_copy.h"
#include "tests/device/cuda/stand_in_guard.h"

namespace velzo::test {
namespace {

void* initPreprocessor(void* contextData, size_t size) {
  return PreprocessorCalls::initialized(contextData, size);
}

// Notes the arguments, then copies the last targetSize bytes of the source, so anything ahead of
// them is dropped: with a source of 110 bytes and a target of 100, the copy begins at byte 10. The
// source must therefore be at least as large as the target.
void runPreprocessor(void* calls, void* customData, size_t customDataSize, uint32_t width,
                     uint32_t height, const velzo_j2k_enc_component_parameters* components,
                     uint32_t componentCount, const void* source, size_t sourceSize, void* target,
                     size_t targetSize, cudaStream_t stream) {
  const auto* data = static_cast<const uint8_t*>(customData);
  // Null calls skip the record but not the copy. The custom data and components are copied into
  // the record, so it stays readable when the caller's arrays are gone.
  if (calls) {
    static_cast<PreprocessorCalls*>(calls)->runs.push_back(
        {Bytes(data, data + customDataSize), width, height,
         std::vector(components, components + componentCount), sourceSize, targetSize});
  }
  // The copy is enqueued on the caller's stream and not waited for, so it keeps its place among
  // the other work of that stream.
  EXPECT_EQ(cudaMemcpyAsync(target, static_cast<const uint8_t*>(source) + sourceSize - targetSize,
                            targetSize, cudaMemcpyDeviceToDevice, stream),
            cudaSuccess);
}

class CudaBackend final : public Backend {
 public:
  // The array is static, so the returned span stays valid after the call.
  std::span<const Extent> codeblockSizes() const override {
    static constexpr Extent kSizes[] = {{16, 16},  {16, 32}, {16, 64}, {32, 16}, {32, 32}, {32, 64},
                                        {32, 128}, {64, 16}, {64, 32}, {64, 64}, {128, 32}};
    return kSizes;
  }

  void addDevice(velzo_j2k_enc_ctx_cfg* contextConfig, const DeviceOptions& options) override {
    check(velzo_j2k_enc_ctx_cfg_add_cuda_device(contextConfig, 0, options.memoryLimit,
                                                options.tileLimit));
  }
  bool hasOwnContexts() const override { return false; }

  // The image gets a raw device pointer, so the memory behind it has to stay. Each copy is kept
  // until the backend is destroyed, in a list because DeviceCopy can be neither copied nor moved,
  // which a growing vector would need.
  void setDeviceSamples(velzo_j2k_enc_img* image, const Bytes& samples) override {
    check(velzo_j2k_enc_img_set_samples_cuda(image, 0, copies_.emplace_back(samples).get(),
                                             samples.size(), nullptr));
  }

  void setPreprocessor(velzo_j2k_enc_ctx_cfg* contextConfig) override {
    check(velzo_j2k_enc_ctx_cfg_set_preprocessor_cuda(
        contextConfig, initPreprocessor, PreprocessorCalls::released, runPreprocessor));
  }

  std::span<const std::string_view> pipelineFunctions() const override {
    static constexpr std::string_view kFunctions[] = {"cudaLaunchKernel", "cudaMemcpyAsync",
                                                      "cudaEventRecord", "cudaStreamQuery",
                                                      "cudaStreamSynchronize"};
    return kFunctions;
  }
  std::string_view waitFunction() const override { return "cudaStreamSynchronize"; }
  int errorCode() const override { return VELZO_J2K_ENC_ERROR_CUDA; }
  size_t callCount(std::string_view function) const override {
    return cuda_stand_in::callCount(function);
  }
  // The choice of error code has to match the texts in callError, which tests compare with the
  // encoder's message.
  void failCall(std::string_view function, size_t skip, bool fatal, size_t count) override {
    cuda_stand_in::failCalls(function, fatal ? cudaErrorLaunchFailure : cudaErrorInvalidValue, skip,
                             count);
  }
  std::pair<int, std::string_view> callError(bool fatal) const override {
    return {VELZO_J2K_ENC_ERROR_CUDA,
            fatal ? "CUDA ERROR 'launch failure'" : "CUDA ERROR 'invalid value'"};
  }
  std::span<const std::string_view> allocationFunctions() const override {
    static constexpr std::string_view kFunctions[] = {"cudaMalloc", "cudaHostAlloc"};
    return kFunctions;
  }
  // Injects the out-of-memory code, which neither value of fatal in failCall gives.
  void refuseAllocation(std::string_view function, size_t skip) override {
    cuda_stand_in::failCalls(function, cudaErrorMemoryAllocation, skip);
  }
  void stopFailing() override { cuda_stand_in::stopFailing(); }

 private:
  // Members are destroyed in reverse order, so copies_ frees its device memory while guard_ still
  // exists. Keep the guard first.
  StandInGuard guard_;
  std::list<DeviceCopy> copies_;
};

}  // namespace

std::unique_ptr<Backend> createBackend() { return std::make_unique<CudaBackend>(); }

}  // namespace velzo::test
