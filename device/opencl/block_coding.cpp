/*
 * Turns each block coding stage into OpenCL kernels that are built once, in the stage's
 * constructor, together with the lookup tables they read. A run then only binds buffers and
 * enqueues on the caller's queue, without waiting here for a result. The stages share the
 * CodeblockRange of their arguments, whose count also sets the size of the work, and a BufferTable
 * that is passed on as the last parameter. The compactor alone enqueues two kernels in one run,
 * and their order matters.
 */
#include "device/opencl/block_coding.h"

#include "device/coding_tables.h"
#include "device/opencl/programs/compactor.cl.h"
#include "device/opencl/programs/context_modeler.cl.h"
#include "device/opencl/programs/distortion_estimation.cl.h"
#include "device/opencl/programs/group_shapes.h"
#include "device/opencl/programs/mq_coder.cl.h"
#include "device/opencl/programs/truncation_hull.cl.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

// The defines fix the variant at build time, so each variant is a program of its own rather than a
// branch inside the kernel.
ProgramKernel buildDistortionEstimation(OpenCLObjectFactory& objects, std::string_view defines) {
  return {objects.deviceContext(), "Distortion estimation", &kDistortionEstimationSource,
          "distortionEstimation", defines};
}

// Takes its size from the table's own type, so a longer table in the coding tables header is
// uploaded in full without a change here.
Owned<DeviceBuffer> upload(OpenCLObjectFactory& objects, const auto& table) {
  return objects.createTable(std::as_bytes(std::span(table)));
}

}  // namespace

OpenCLEncoderDistortionEstimation::OpenCLEncoderDistortionEstimation(OpenCLObjectFactory& objects)
    : reversible_(buildDistortionEstimation(objects, "-D REVERSIBLE=true")),
      irreversible_(buildDistortionEstimation(objects, "-D REVERSIBLE=false")) {}

void OpenCLEncoderDistortionEstimation::run(const Arguments& arguments, const BufferTable& table,
                                            DeviceTaskQueue& queue) {
  const CodeblockRange& blocks = arguments.blocks;
  // Both variants take the same parameter list, so the choice between them ends with this line.
  OpenCLKernel& kernel = (arguments.reversible ? reversible_ : irreversible_).kernel();
  kernel.setParams(arguments.coefficients, blocks.truncationPoints, blocks.bands, blocks.codeblocks,
                   blocks.count, table);
  kernel.enqueue(queue, {WorkSize::groups(1, kDistortionLanes), {blocks.count, kDistortionRows}});
}

OpenCLEncoderContextModeler::OpenCLEncoderContextModeler(OpenCLObjectFactory& objects)
    : modeler_(objects.deviceContext(), "Context modeler", &kContextModelerSource, "cxmod"),
      signCoding_(upload(objects, kSignCodingLUT)),
      llZeroCoding_(upload(objects, kLLZeroCodingLUT)),
      hlZeroCoding_(upload(objects, kHLZeroCodingLUT)),
      hhZeroCoding_(upload(objects, kHHZeroCodingLUT)) {}

void OpenCLEncoderContextModeler::run(const Arguments& arguments, const BufferTable& table,
                                      DeviceTaskQueue& queue) {
  const CodeblockRange& blocks = arguments.blocks;
  // A stripe is four rows high, so a codeblock has a quarter as many stripe columns as samples: 64
  // x 64 gives 1024, 32 x 32 gives 256.
  const uint32_t stripeColumns = arguments.codeblockSize.width * arguments.codeblockSize.height / 4;
  // Just two group sizes exist. A codeblock with exactly kLargeGroup stripe columns already gets
  // the large one.
  const size_t groupSize = stripeColumns < kLargeGroup ? kSmallGroup : kLargeGroup;
  // The four tables fill the first parameters and addParams carries on behind them, so a new table
  // shifts all later parameters of the kernel.
  modeler_.kernel()
      .setParams(*signCoding_, *llZeroCoding_, *hlZeroCoding_, *hhZeroCoding_)
      .addParams(arguments.coefficients, arguments.output, blocks.bands, blocks.codeblocks,
                 blocks.count, table)
      .enqueue(queue, {WorkSize::groups(blocks.count, groupSize)});
}

OpenCLEncoderMQCoder::OpenCLEncoderMQCoder(OpenCLObjectFactory& objects)
    : coder_(objects.deviceContext(), "MQCoder", &kMqCoderSource, "mqc"),
      states_(upload(objects, kMQCoderPackedLUT)) {}

void OpenCLEncoderMQCoder::run(const Arguments& arguments, const BufferTable& table,
                               DeviceTaskQueue& queue) {
  const CodeblockRange& blocks = arguments.blocks;
  // Output is bound before input here, while the compactor binds input first. Parameters go by
  // position, so each list has to follow its own kernel's signature.
  coder_.kernel()
      .setParams(*states_, arguments.output, arguments.input, blocks.truncationPoints,
                 blocks.codeblocks, blocks.count, table)
      .enqueue(queue, {{blocks.count, kLargeGroup}});
}

OpenCLEncoderNonConvexTruncationPointsRemoval::OpenCLEncoderNonConvexTruncationPointsRemoval(
    OpenCLObjectFactory& objects)
    : removal_(objects.deviceContext(), "NonConvexTruncationPointsRemoval", &kTruncationHullSource,
               "removeNonconvexTruncations") {}

void OpenCLEncoderNonConvexTruncationPointsRemoval::run(const CodeblockRange& blocks,
                                                        const BufferTable& table,
                                                        DeviceTaskQueue& queue) {
  // No separate output is bound: the kernel has only the truncation points and codeblocks
  // themselves to work on.
  removal_.kernel()
      .setParams(blocks.truncationPoints, blocks.codeblocks, blocks.count, table)
      .enqueue(queue, {{blocks.count, kSmallGroup}});
}

OpenCLEncoderCompactor::OpenCLEncoderCompactor(OpenCLObjectFactory& objects)
    : program_(objects.deviceContext(), "Compactor", &kCompactorSource),
      initialization_(program_, "initialization"),
      compactor_(program_, "compactor") {}

void OpenCLEncoderCompactor::run(const Arguments& arguments, const BufferTable& table,
                                 DeviceTaskQueue& queue) {
  const CodeblockRange& blocks = arguments.blocks;
  // This single work item must be enqueued ahead of the compactor, since both kernels work with
  // totalBytes. It gets no buffer table, so the place of totalBytes is resolved here into a buffer
  // and an offset.
  initialization_.setParams(table[arguments.totalBytes.buffer], arguments.totalBytes.offset)
      .enqueue(queue, {{1, 1}});
  compactor_
      .setParams(arguments.totalBytes, arguments.input, arguments.output, blocks.truncationPoints,
                 blocks.codeblocks, blocks.count, table)
      .enqueue(queue, {WorkSize::groups(1, kCompactorLanes), {blocks.count, kCompactorRows}});
}

}  // namespace velzo::j2k::enc::device::OpenCL
