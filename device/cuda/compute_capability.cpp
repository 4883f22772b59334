#include "device/cuda/compute_capability.h"

#include <algorithm>

namespace velzo::j2k::enc::device::CUDA {
namespace {

// As the compiler names them: 86 is 8.6.
constexpr int32_t kOldestArchitecture = std::min({VELZO_CUDA_ARCHITECTURES});
constexpr ComputeCapability kOldest = {kOldestArchitecture / 10, kOldestArchitecture % 10};

struct Multiprocessor {
  ComputeCapability capability;
  uint32_t cores;
};

// The others have the usual number.
constexpr uint32_t kUsualCores = 128;
constexpr Multiprocessor kUnusualMultiprocessors[] = {{{2, 0}, 32},  {{2, 1}, 48},  {{3, 0}, 192},
                                                      {{3, 2}, 192}, {{3, 5}, 192}, {{3, 7}, 192},
                                                      {{6, 0}, 64},  {{7, 5}, 64},  {{8, 0}, 64}};

}  // namespace

// The oldest architecture has PTX as well, which the driver compiles for any later device that
// finds no machine code.
bool hasCodeFor(ComputeCapability device) { return device >= kOldest; }

uint32_t coresPerSm(ComputeCapability device) {
  for (const auto& [capability, cores] : kUnusualMultiprocessors) {
    if (capability == device) return cores;
  }
  return kUsualCores;
}

}  // namespace velzo::j2k::enc::device::CUDA
