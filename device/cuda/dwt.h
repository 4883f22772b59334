// The wavelet stage on CUDA.
#pragma once

#include "device/stages.h"

namespace velzo::j2k::enc::device::CUDA {

class CUDAEncoderDWT final : public DeviceEncoderDWT {
 public:
  void transform(const Arguments& level, DeviceBuffer& buffer, DeviceTaskQueue& queue) override;
};

}  // namespace velzo::j2k::enc::device::CUDA
