// The formatter stage on OpenCL.
#pragma once

#include "device/opencl/object_factory.h"

namespace velzo::j2k::enc::device::OpenCL {

// Formats samples with one of three kernels, which share a program built in the constructor and
// differ in how many component targets a launch takes.
class OpenCLEncoderFormatter final : public DeviceEncoderFormatter {
 public:
  explicit OpenCLEncoderFormatter(OpenCLObjectFactory& objects);

  void format(const Arguments& job, const BufferTable& table, DeviceTaskQueue& queue) override;
  void formatMct(const Arguments& job, const BufferTable& table, DeviceTaskQueue& queue) override;
  void formatV210(const Arguments& job, const BufferTable& table, DeviceTaskQueue& queue) override;

 private:
  // Declared before the kernels, because their initializers use it.
  OpenCLProgram program_;
  OpenCLKernel formatter_;
  OpenCLKernel mct_;
  OpenCLKernel v210_;
};

}  // namespace velzo::j2k::enc::device::OpenCL
