// The wavelet stage on OpenCL.
#pragma once

#include <optional>

#include "device/opencl/object_factory.h"

namespace velzo::j2k::enc::device::OpenCL {

// Builds the program of each filter when it is first needed.
class FdwtKernelCache {
 public:
  explicit FdwtKernelCache(const ClDecoderObjectFactory& deviceContext)
      : deviceContext_(deviceContext) {}

  OpenCLKernel& get(bool reversible);

 private:
  const ClDecoderObjectFactory& deviceContext_;
  std::optional<ProgramKernel> reversible_;
  std::optional<ProgramKernel> irreversible_;
};

class OpenCLEncoderDWT final : public DeviceEncoderDWT {
 public:
  explicit OpenCLEncoderDWT(OpenCLObjectFactory& objects) : kernels_(objects.deviceContext()) {}

  void transform(const Arguments& level, DeviceBuffer& buffer, DeviceTaskQueue& queue) override;

 private:
  FdwtKernelCache kernels_;
};

}  // namespace velzo::j2k::enc::device::OpenCL
