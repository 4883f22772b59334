/*
 * Turns the source samples of a job into component planes, with one launch for each job. A method
 * picks its kernel, sizes the grid to the image and resolves the places of source and targets to
 * device addresses. The MCT and V210 paths share a helper, because their kernels take the same
 * parameters.
 */
#include "device/cuda/formatter.h"

#include "device/cuda/launch.h"
#include "device/stage_parameters.h"

namespace velzo::j2k::enc::device::CUDA {
namespace {

// Where the grid cannot be high enough, a thread takes several rows.
dim3 gridFor(Size size, uint32_t pixelsPerThread, dim3 block) {
  // Rounds up to cover the partial blocks at the edges: a width of 1000 at one pixel per thread
  // and 256 threads per block gives 4 blocks. A zero width or height gives an empty grid, which
  // launch() skips.
  return {ceilDiv(size.width, pixelsPerThread * block.x),
          std::min(ceilDiv(size.height, block.y), kMaxGridSide)};
}

void formatThreePlanes(const ThreePlaneFormatter& kernel, uint32_t pixelsPerThread,
                       const DeviceEncoderFormatter::Arguments& job, Resolver at,
                       DeviceTaskQueue& queue) {
  const auto& [luma, blue, red] = job.components;
  launch(kernel, gridFor(job.size, pixelsPerThread, kernel.block), queue, parametersFor(job),
         at(job.source), at(luma.target.start), at(blue.target.start), at(red.target.start));
}

}  // namespace

void CUDAEncoderFormatter::format(const Arguments& job, const BufferTable& table,
                                  DeviceTaskQueue& queue) {
  const Resolver at{table};
  launch(kFormatter, gridFor(job.size, 1, kFormatter.block), queue, parametersFor(job),
         at(job.source), at(job.components[0].target.start));
}

void CUDAEncoderFormatter::formatMct(const Arguments& job, const BufferTable& table,
                                     DeviceTaskQueue& queue) {
  formatThreePlanes(kMCTFormatter, 1, job, {table}, queue);
}

void CUDAEncoderFormatter::formatV210(const Arguments& job, const BufferTable& table,
                                      DeviceTaskQueue& queue) {
  // Each thread takes kV210GroupPixels pixels of a row, so the grid gets narrower by that factor.
  formatThreePlanes(kV210Formatter[job.reversible], kV210GroupPixels, job, {table}, queue);
}

}  // namespace velzo::j2k::enc::device::CUDA
