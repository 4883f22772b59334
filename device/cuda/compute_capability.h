// What a device's compute capability says about it.
#pragma once

#include <compare>

#include "common/namespaces.h"

namespace velzo::j2k::enc::device::CUDA {

struct ComputeCapability {
  int32_t major = 0;
  int32_t minor = 0;

  auto operator<=>(const ComputeCapability&) const = default;
};

// Whether this build carries code that such a device can run.
bool hasCodeFor(ComputeCapability device);

uint32_t coresPerSm(ComputeCapability device);

}  // namespace velzo::j2k::enc::device::CUDA
