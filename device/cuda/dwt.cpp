/*
 * Runs one wavelet level as a single launch, with the kernel picked by reversibility and by how
 * each axis starts.
 */
#include "device/cuda/dwt.h"

#include "device/cuda/launch.h"
#include "device/stage_parameters.h"

namespace velzo::j2k::enc::device::CUDA {
namespace {

// A lone sample counts only at an odd start: columns of length 1 that start odd give 1 | 4 = 5,
// but 0 if they start even.
uint32_t variantOf(const WaveletAxis& axis, WaveletVariant odd, WaveletVariant lone) {
  if (!axis.startsOdd) return 0;
  return axis.length == 1 ? odd | lone : odd;
}

}  // namespace

void CUDAEncoderDWT::transform(const Arguments& level, DeviceBuffer& buffer,
                               DeviceTaskQueue& queue) {
  const auto [parameters, groupsAcross, groupsDown] = launchFor(level);
  const uint32_t variant =
      variantOf(parameters.columns, kXOdd, kOneColumn) | variantOf(parameters.rows, kYOdd, kOneRow);
  launch(kFdwtTransformKernels[level.reversible][variant], {groupsAcross, groupsDown}, queue,
         parameters, getDevicePointer(buffer));
}

}  // namespace velzo::j2k::enc::device::CUDA
