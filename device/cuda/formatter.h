// The formatter stage on CUDA.
#pragma once

#include "device/stages.h"

namespace velzo::j2k::enc::device::CUDA {

// Keeps no state: each call brings its job, the table that the job's places refer to, and the
// queue to launch on.
class CUDAEncoderFormatter final : public DeviceEncoderFormatter {
 public:
  void format(const Arguments& job, const BufferTable& table, DeviceTaskQueue& queue) override;
  void formatMct(const Arguments& job, const BufferTable& table, DeviceTaskQueue& queue) override;
  void formatV210(const Arguments& job, const BufferTable& table, DeviceTaskQueue& queue) override;
};

}  // namespace velzo::j2k::enc::device::CUDA
