#include "api/data_handler.h"

#include "api/encoder_context.h"

namespace velzo::j2k::enc::api {
namespace {

void checkResult(int result, const char* where) {
  if (result == 0) return;
  fail(ErrorCode::InvalidState, "Callback for acquiring of input samples", where, " failed.");
}

}  // namespace

InputSamples DataHandler::acquireSamples() {
  return std::visit([&](auto callback) { return acquire(callback); }, samplesCallback_);
}

InputSamples DataHandler::acquire(velzo_j2k_enc_samples_callback callback) {
  const CustomData::View custom = customData_.view();
  void* samples = nullptr;
  size_t size = 0;
  checkResult(callback(custom.data, custom.size, &samples, &size), "");
  if (!samples) return {};
  return {static_cast<uint8_t*>(samples), size, context_.kindOfHostSamples(samples)};
}

InputSamples DataHandler::acquire(velzo_j2k_enc_samples_cuda_callback callback) {
  const CustomData::View custom = customData_.view();
  int32_t device = -1;
  void* samples = nullptr;
  size_t size = 0;
  checkResult(callback(custom.data, custom.size, &device, &samples, &size),
              " in CUDA device memory");
  context_.checkCudaDevice(device,
                           "Cannot acquire CUDA buffer with input samples because returned "
                           "'device_id' doesn't match the configured CUDA device in encoder.");
  return {static_cast<uint8_t*>(samples), size, MemoryKind::CudaDevice};
}

InputSamples DataHandler::acquire(velzo_j2k_enc_samples_opencl_callback callback) {
  const CustomData::View custom = customData_.view();
  velzo_j2k_enc_cl_mem samples = nullptr;
  size_t size = 0;
  checkResult(callback(custom.data, custom.size, &samples, &size), " in OpenCL context memory");
  context_.checkClContext(device::OpenCL::getClMemContext(samples),
                          "Cannot acquire OpenCL buffer with input samples because the OpenCL "
                          "context of buffer doesn't match the configured OpenCL context in "
                          "encoder.");
  return {reinterpret_cast<uint8_t*>(samples), size, MemoryKind::OpenClDevice};
}

void DataHandler::releaseSamples(const InputSamples& samples) {
  std::visit(
      [&](auto callback) {
        if (callback) release(callback, const_cast<uint8_t*>(samples.data), samples.size);
      },
      releaseCallback_);
}

void DataHandler::release(velzo_j2k_enc_samples_release_callback callback, void* samples,
                          size_t size) {
  const CustomData::View custom = customData_.view();
  callback(custom.data, custom.size, samples, size);
}

void DataHandler::release(velzo_j2k_enc_samples_release_cuda_callback callback, void* samples,
                          size_t size) {
  const int32_t device = context_.getSingleCudaDevice(
      "Cannot determine CUDA device identifier to release input samples.");
  const CustomData::View custom = customData_.view();
  callback(custom.data, custom.size, device, samples, size);
}

void DataHandler::release(velzo_j2k_enc_samples_release_opencl_callback callback, void* samples,
                          size_t size) {
  const CustomData::View custom = customData_.view();
  callback(custom.data, custom.size, static_cast<velzo_j2k_enc_cl_mem>(samples), size);
}

void* DataHandler::acquireCodestreamBuffer(size_t size) {
  const CustomData::View custom = customData_.view();
  void* buffer = nullptr;
  codestreamCallback_(custom.data, custom.size, &buffer, size);
  return buffer;
}

}  // namespace velzo::j2k::enc::api
