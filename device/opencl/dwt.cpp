/*
 * Runs one wavelet level as a two-dimensional launch. The level's reversible flag picks one of two
 * programs, which stay cached after their first use.
 */
#include "device/opencl/dwt.h"

#include "device/opencl/programs/wavelet.cl.h"
#include "device/stage_parameters.h"

namespace velzo::j2k::enc::device::OpenCL {

OpenCLKernel& FdwtKernelCache::get(bool reversible) {
  std::optional<ProgramKernel>& program = reversible ? reversible_ : irreversible_;
  if (!program) {
    // Both filters come from the same source and kernel name; only the REVERSIBLE define separates
    // the two programs.
    program.emplace(deviceContext_, "FDWT", &kWaveletSource, "FDWT",
                    reversible ? "-D REVERSIBLE=1" : "-D REVERSIBLE=0");
  }
  return program->kernel();
}

void OpenCLEncoderDWT::transform(const Arguments& level, DeviceBuffer& buffer,
                                 DeviceTaskQueue& queue) {
  const WaveletLaunch launch = launchFor(level);
  // Returns before get(), so that a level without groups does not trigger a program build.
  if (launch.groupsAcross == 0) return;
  OpenCLKernel& kernel = kernels_.get(level.reversible);
  kernel.setParams(buffer, ByValue(launch.parameters));
  kernel.enqueue(queue, {WorkSize::groups(launch.groupsAcross, kWaveletGroupSize),
                         WorkSize::groups(launch.groupsDown, 1)});
}

}  // namespace velzo::j2k::enc::device::OpenCL
