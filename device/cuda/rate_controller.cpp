/*
 * Runs the steps of rate control as CUDA kernels, one launch for each step and level. The
 * constructor uploads a lookup table to constant memory, so it has to finish before the first step
 * is launched. After that, a launch gathers the addresses and counts of the batch into one
 * structure, finds the kernel of the step in a table, and derives the grid from the kind of grid
 * noted beside that kernel. The object itself keeps no state between steps here.
 */
#include "device/cuda/rate_controller.h"

#include "device/coding_tables.h"
#include "device/cuda/launch.h"

namespace velzo::j2k::enc::device::CUDA {
namespace {

// The step's value is used as an index without a check, so the table needs exactly one entry for
// each step.
static_assert(std::tuple_size_v<decltype(kRateControlKernels)> == kRateControlStepCount);

constexpr uint32_t kBlocksPerRow = 8;

// Gives the number of blocks, not threads. With 1000 codeblocks and 256 threads per block,
// ThreadPerCodeblock gives 4 blocks, or 1024 threads, and the last 24 have no codeblock. A plain
// number becomes a grid with one row. Where the size follows a count in the batch, a count of zero
// leaves the grid empty and launch() skips the step.
dim3 gridFor(const RateControlKernel& step, const RateControlBatch& batch) {
  const uint32_t threads = step.kernel.block.x;
  // The end is exclusive: volumes 2 to 5 are the three volumes 2, 3 and 4, and RowPerVolume then
  // gives a grid of 8 by 3.
  const uint32_t volumes = batch.endVolume - batch.firstVolume;
  switch (step.grid) {
    case RateControlGrid::ThreadPerCodeblock:
      return ceilDiv(batch.blockCount, threads);
    case RateControlGrid::ThreadPerPrecinct:
      return ceilDiv(batch.precinctCount, threads);
    case RateControlGrid::ThreadPerVolume:
      return ceilDiv(volumes, threads);
    case RateControlGrid::ThreadPerBin:
      return ceilDiv<uint32_t>(kRateBinCount, threads);
    case RateControlGrid::ThreadPerBinsRecord:
      return ceilDiv(batch.rateBinsCount, threads);
    case RateControlGrid::BlockPerPrecinct:
      return batch.precinctCount;
    case RateControlGrid::BlockPerVolume:
      return volumes;
    case RateControlGrid::RowPerVolume:
      return {kBlocksPerRow, volumes};
    case RateControlGrid::Row:
      break;
  }
  return kBlocksPerRow;
}

}  // namespace

CUDAEncoderRateController::CUDAEncoderRateController() {
  checkCuda(
      cudaMemcpyToSymbolAsync(passCountPackedCwdLUTSymbol(), kPassCountPackedCwdLUT.data(),
                              sizeof(kPassCountPackedCwdLUT), 0, cudaMemcpyHostToDevice,
                              kDefaultStream),
      "cudaMemcpyToSymbolAsync of packed passcount codewords lookup table to constant failed.");
  // The encoder's queues do not wait for the default stream, so without this a kernel on one of
  // them could read the table before it has arrived.
  checkCuda(cudaStreamSynchronize(kDefaultStream),
            "cudaStreamSynchronize after copy of packed passcount codewords lookup table to "
            "constant failed.");
}

void CUDAEncoderRateController::launch(RateControlStep step, Level level,
                                       const Arguments& arguments, const BufferTable& table,
                                       DeviceTaskQueue& queue) {
  const Resolver at{table};
  // Each place becomes a device address that converts to the pointer type of its field. The
  // structure goes to the kernel by value, so it need not outlive this call.
  const RateControlBatch batch = {.blocks = at(arguments.blocks.codeblocks),
                                  .points = at(arguments.blocks.truncationPoints),
                                  .codewords = at(arguments.codewords),
                                  .layerTable = at(arguments.layerTable),
                                  .precincts = at(arguments.precincts),
                                  .volumes = at(arguments.states),
                                  .rateBins = at(arguments.rateBins),
                                  .slopes = at(arguments.passArrayA),
                                  .prices = at(arguments.passArrayB),
                                  .precinctBlocks = at(arguments.precinctScratch),
                                  .scratch = at(arguments.sortScratch),
                                  .blockCount = arguments.blocks.count,
                                  .precinctCount = arguments.precinctCount,
                                  .rateBinsCount = arguments.rateBinsCount,
                                  .maxLayerIndex = arguments.maxLayerIndex,
                                  .maxBitPlanes = arguments.maxBitPlanes,
                                  .firstVolume = level.firstVolume,
                                  .endVolume = level.endVolume};
  const RateControlKernel& entry = kRateControlKernels[static_cast<size_t>(step)];
  // The qualifier is needed, because the member launch() hides the free function of that name.
  CUDA::launch(entry.kernel, gridFor(entry, batch), queue, batch);
}

}  // namespace velzo::j2k::enc::device::CUDA
