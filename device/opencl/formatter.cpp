/*
 * Runs the formatter stage with three kernels of one program. The public methods differ only in
 * the kernel and in the number of component targets; launch() sets the arguments and enqueues over
 * the width and height of the job.
 */
#include "device/opencl/formatter.h"

#include "device/opencl/programs/formatter.cl.h"
#include "device/stage_parameters.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

void launch(OpenCLKernel& kernel, size_t targetCount, const DeviceEncoderFormatter::Arguments& job,
            const BufferTable& table, DeviceTaskQueue& queue) {
  // Arguments are positional: record, source buffer and offset, one start per target, then the
  // table. The record is a temporary that ByValue only refers to, but clSetKernelArg() copies it
  // before the statement ends.
  kernel.setParams(ByValue(parametersFor(job)), table[job.source.buffer], job.source.offset);
  // The job must have at least targetCount components, since first() does not check.
  for (const auto& component : std::span(job.components).first(targetCount)) {
    kernel.addParams(component.target.start);
  }
  kernel.addParams(table);
  kernel.enqueue(
      queue, {{job.size.width, kFormatterGroupWidth}, {job.size.height, kFormatterGroupHeight}});
}

}  // namespace

OpenCLEncoderFormatter::OpenCLEncoderFormatter(OpenCLObjectFactory& objects)
    : program_(objects.deviceContext(), "Formatter", &kFormatterSource),
      formatter_(program_, "formatter"),
      mct_(program_, "MCT"),
      v210_(program_, "V210") {}

void OpenCLEncoderFormatter::format(const Arguments& job, const BufferTable& table,
                                    DeviceTaskQueue& queue) {
  launch(formatter_, 1, job, table, queue);
}

void OpenCLEncoderFormatter::formatMct(const Arguments& job, const BufferTable& table,
                                       DeviceTaskQueue& queue) {
  launch(mct_, kFormatterComponents, job, table, queue);
}

void OpenCLEncoderFormatter::formatV210(const Arguments& job, const BufferTable& table,
                                        DeviceTaskQueue& queue) {
  launch(v210_, kFormatterComponents, job, table, queue);
}

}  // namespace velzo::j2k::enc::device::OpenCL
