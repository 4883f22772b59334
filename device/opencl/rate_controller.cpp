/*
 * Runs each step of rate control as one kernel launch. A table indexed by step gives the kernel's
 * name and the shape of its work, that is, which count in the batch or level sets the number of
 * work-items or groups. The constructor creates all kernels from one program, and launch sets the
 * arguments and enqueues the step's kernel.
 */
#include "device/opencl/rate_controller.h"

#include "device/coding_tables.h"
#include "device/opencl/programs/group_shapes.h"
#include "device/opencl/programs/rate_controller.cl.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

// A row is 16 groups of kLargeGroup, 256 lanes each, which makes 4096 lanes.
constexpr size_t kGroupsPerRow = 16;

// The item shapes start one work-item for each element, the group shapes one whole work-group. The
// row shapes have a fixed width that does not depend on the batch.
enum class Shape {
  ItemPerBlock,
  ItemPerPrecinct,
  ItemPerVolume,
  ItemPerBin,
  ItemPerBinsRecord,
  GroupPerPrecinct,
  GroupPerVolume,
  Row,
  RowPerVolume
};

// An entry's position is its step's number, so the table must keep the order of RateControlStep.
// Two kernels appear twice because they serve two steps each.
struct StepKernel {
  const char* name;
  Shape shape;
};

// By RateControlStep.
constexpr std::array<StepKernel, kRateControlStepCount> kStepKernels = {{
    {"transformTruncationsKernel", Shape::ItemPerBlock},
    {"rateCodeblockInitKernel", Shape::ItemPerBlock},
    {"prefixSumCumulateRateBinsSharedKernel", Shape::Row},
    {"prefixSumCumulateRateBinsUpdateKernel", Shape::Row},
    {"volumeConsiderInterLayerErrorKernel", Shape::ItemPerVolume},
    {"precinctRateGroupBeginKernel", Shape::ItemPerPrecinct},
    {"applyResolutionRateBinsBoundsKernel", Shape::ItemPerBin},
    {"initVolumesAndfindVolumeBoundariesKernel", Shape::ItemPerBin},
    {"determineCodeblockRateKernel", Shape::ItemPerBlock},
    {"precinctAggregateRateKernel", Shape::GroupPerPrecinct},
    {"volumeComputeOverloadedBytesKernel", Shape::GroupPerVolume},
    {"bitonicSortShmemGlidingKernel", Shape::RowPerVolume},
    {"bitonicMergeGlobalShmemGlidingKernel", Shape::GroupPerVolume},
    {"prefixSumUnloadingTruncationsAndDetermineFinalScoresKernel", Shape::GroupPerVolume},
    {"determineCodeblockRateKernel", Shape::ItemPerBlock},
    {"precinctAggregateRateKernel", Shape::GroupPerPrecinct},
    {"updateResolutionRateBinsBoundsKernel", Shape::ItemPerBinsRecord},
}};

// Blocks, precincts and bin records are counted over the whole batch, but volumes only over the
// current level, so the same step can differ in size from level to level.
void enqueue(OpenCLKernel& kernel, Shape shape, const DeviceEncoderRateController::Arguments& batch,
             uint32_t volumes, DeviceTaskQueue& queue) {
  constexpr WorkSize kRow = WorkSize::groups(kGroupsPerRow, kLargeGroup);
  switch (shape) {
    case Shape::ItemPerBlock:
      return kernel.enqueue(queue, {{batch.blocks.count, kLargeGroup}});
    case Shape::ItemPerPrecinct:
      return kernel.enqueue(queue, {{batch.precinctCount, kLargeGroup}});
    case Shape::ItemPerVolume:
      return kernel.enqueue(queue, {{volumes, kLargeGroup}});
    case Shape::ItemPerBin:
      return kernel.enqueue(queue, {{kRateBinCount, kLargeGroup}});
    case Shape::ItemPerBinsRecord:
      return kernel.enqueue(queue, {{batch.rateBinsCount, kLargeGroup}});
    case Shape::GroupPerPrecinct:
      return kernel.enqueue(queue, {WorkSize::groups(batch.precinctCount, kSmallGroup)});
    case Shape::GroupPerVolume:
      return kernel.enqueue(queue, {WorkSize::groups(volumes, kLargeGroup)});
    case Shape::Row:
      return kernel.enqueue(queue, {kRow});
    case Shape::RowPerVolume:
      // The second dimension has groups of height 1, so each volume gets a row of its own: 3
      // volumes make 4096 by 3 lanes in 48 groups.
      return kernel.enqueue(queue, {kRow, {volumes, 1}});
  }
}

}  // namespace

OpenCLEncoderRateController::OpenCLEncoderRateController(OpenCLObjectFactory& objects)
    : program_(objects.deviceContext(), "RateController", &kRateControllerSource),
      passCounts_(objects.createTable(std::as_bytes(std::span(kPassCountPackedCwdLUT)))) {
  for (size_t step = 0; step < kRateControlStepCount; ++step) {
    kernels_[step].emplace(program_, kStepKernels[step].name);
  }
}

void OpenCLEncoderRateController::launch(RateControlStep step, Level level, const Arguments& batch,
                                         const BufferTable& table, DeviceTaskQueue& queue) {
  const auto index = static_cast<size_t>(step);
  // This is 0 up to and including FindThreshold and 1 for later steps. The kernel is given no step
  // number, so this flag is what it can use to tell the phases apart.
  const uint8_t phase = step > RateControlStep::FindThreshold;
  OpenCLKernel& kernel = *kernels_[index];
  // Every step passes the same arguments in the same order, whether its kernel needs them or not.
  // Adding, removing or moving one therefore affects all entry points of the program.
  kernel.setParams(phase, *passCounts_, batch.blocks.codeblocks, batch.blocks.truncationPoints)
      .addParams(batch.codewords, batch.layerTable, batch.precincts, batch.states, batch.rateBins)
      .addParams(batch.passArrayA, batch.passArrayB, batch.precinctScratch, batch.sortScratch)
      .addParams(batch.blocks.count, batch.precinctCount, batch.rateBinsCount, batch.maxLayerIndex)
      .addParams(batch.maxBitPlanes, level.firstVolume, level.endVolume, table);
  enqueue(kernel, kStepKernels[index].shape, batch, level.size(), queue);
}

}  // namespace velzo::j2k::enc::device::OpenCL
