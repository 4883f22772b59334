// Rate control on an OpenCL device.
#pragma once

#include <optional>

#include "device/opencl/kernel.h"
#include "device/opencl/object_factory.h"
#include "device/rate_controller.h"

namespace velzo::j2k::enc::device::OpenCL {

// Creates the program and every step's kernel up front, so a launch only sets arguments and
// enqueues.
class OpenCLEncoderRateController final : public SteppedRateController {
 public:
  explicit OpenCLEncoderRateController(OpenCLObjectFactory& objects);

 private:
  void launch(RateControlStep, Level, const Arguments&, const BufferTable&,
              DeviceTaskQueue&) override;

  OpenCLProgram program_;
  // Filled in the constructor's body, hence optional. Declared after program_, so the kernels are
  // destroyed before it.
  std::array<std::optional<OpenCLKernel>, kRateControlStepCount> kernels_;
  Owned<DeviceBuffer> passCounts_;
};

}  // namespace velzo::j2k::enc::device::OpenCL
