// Runs the tests that all backends share on OpenCL.
#include <gtest/gtest.h>

#include "tests/device/backend.h"
#include "tests/support/opencl_device.h"

namespace velzo::test {
namespace {

void* initPreprocessor(void* contextData, size_t size, cl_context, cl_device_id device) {
  EXPECT_EQ(device, openClDevice().device);
  return PreprocessorCalls::initialized(contextData, size);
}

void runPreprocessor(void* calls, void* customData, size_t customDataSize, uint32_t width,
                     uint32_t height, const velzo_j2k_enc_component_parameters* components,
                     uint32_t componentCount, cl_mem source, size_t sourceOffset, size_t sourceSize,
                     cl_mem target, size_t targetOffset, size_t targetSize, cl_context,
                     cl_device_id, cl_command_queue queue) {
  const auto* data = static_cast<const uint8_t*>(customData);
  if (calls) {
    static_cast<PreprocessorCalls*>(calls)->runs.push_back(
        {Bytes(data, data + customDataSize), width, height,
         std::vector(components, components + componentCount), sourceSize, targetSize});
  }
  EXPECT_EQ(clEnqueueCopyBuffer(queue, source, target, sourceOffset + sourceSize - targetSize,
                                targetOffset, targetSize, 0, nullptr, nullptr),
            CL_SUCCESS);
}

class OpenClBackend final : public Backend {
 public:
  std::span<const Extent> codeblockSizes() const override { return {}; }

  void addDevice(velzo_j2k_enc_ctx_cfg* contextConfig, const DeviceOptions& options) override {
    const auto [platform, device] = openClDevice();
    check(options.ownContext
              ? velzo_j2k_enc_ctx_cfg_add_opencl_device(contextConfig, platform, device,
                                                        options.memoryLimit, options.tileLimit)
              : velzo_j2k_enc_ctx_cfg_add_opencl_device_for_context(
                    contextConfig, context_.get(), device, options.memoryLimit, options.tileLimit));
  }
  bool hasOwnContexts() const override { return true; }

  void setDeviceSamples(velzo_j2k_enc_img* image, const Bytes& samples) override {
    const OpenClMemory& buffer = buffers_.emplace_back(context_.createBuffer(samples));
    check(velzo_j2k_enc_img_set_samples_opencl(image, buffer.get(), samples.size(), nullptr));
  }

  void setPreprocessor(velzo_j2k_enc_ctx_cfg* contextConfig) override {
    check(velzo_j2k_enc_ctx_cfg_set_preprocessor_opencl(
        contextConfig, initPreprocessor, PreprocessorCalls::released, runPreprocessor));
  }

  std::span<const std::string_view> pipelineFunctions() const override {
    static constexpr std::string_view kFunctions[] = {
        "clEnqueueNDRangeKernel", "clEnqueueWriteBuffer", "clEnqueueReadBuffer",
        "clEnqueueCopyBuffer",    "clEnqueueMarker",      "clFinish"};
    return kFunctions;
  }
  std::string_view waitFunction() const override { return "clFinish"; }
  int errorCode() const override { return VELZO_J2K_ENC_ERROR_OPENCL; }
  size_t callCount(std::string_view function) const override {
    return opencl_layer::callCount(function);
  }
  void failCall(std::string_view function, size_t skip, bool fatal, size_t count) override {
    opencl_layer::failCalls(function, fatal ? CL_DEVICE_NOT_AVAILABLE : CL_OUT_OF_RESOURCES, skip,
                            count);
  }
  std::pair<int, std::string_view> callError(bool fatal) const override {
    if (fatal) return {VELZO_J2K_ENC_ERROR_OPENCL, "(Device not available)"};
    return {VELZO_J2K_ENC_ERROR_OUT_OF_MEMORY, "(Out of resources)"};
  }
  std::span<const std::string_view> allocationFunctions() const override {
    static constexpr std::string_view kFunctions[] = {"clCreateBuffer"};
    return kFunctions;
  }
  void refuseAllocation(std::string_view function, size_t skip) override {
    opencl_layer::failCalls(function, CL_MEM_OBJECT_ALLOCATION_FAILURE, skip);
  }
  void stopFailing() override {
    for (const auto functions : {pipelineFunctions(), allocationFunctions()}) {
      for (std::string_view function : functions) {
        opencl_layer::failCalls(function, CL_SUCCESS, 0, 0);
      }
    }
  }

 private:
  OpenClContext context_;
  std::vector<OpenClMemory> buffers_;
};

}  // namespace

std::unique_ptr<Backend> createBackend() { return std::make_unique<OpenClBackend>(); }

}  // namespace velzo::test
