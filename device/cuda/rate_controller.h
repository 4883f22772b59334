// Rate control on a CUDA device.
#pragma once

#include "device/rate_controller.h"

namespace velzo::j2k::enc::device::CUDA {

class CUDAEncoderRateController final : public SteppedRateController {
 public:
  // Uploads its table to the current device.
  CUDAEncoderRateController();

 private:
  void launch(RateControlStep, Level, const Arguments&, const BufferTable&,
              DeviceTaskQueue&) override;
};

}  // namespace velzo::j2k::enc::device::CUDA
