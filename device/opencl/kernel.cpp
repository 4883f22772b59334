/*
 * Creates a kernel, sets its arguments by position and launches it, handing the OpenCL status
 * codes to checkClCall(). nextIndex_ moves on with each argument until setParams() starts again at
 * 0, and enqueue() launches with whatever is set by then.
 */
#include "device/opencl/kernel.h"

#include "common/arithmetic.h"
#include "device/opencl/buffer.h"
#include "device/opencl/cl_error.h"
#include "device/opencl/task_queue.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

constexpr size_t kMaxDimensions = 3;

// Indexed by the number of dimensions less one.
constexpr const char* kLaunchNames[kMaxDimensions] = {"enqueue1D - ",
                                                      "enqueue2D : ", "enqueue3D : "};

}  // namespace

OpenCLKernel::OpenCLKernel(const OpenCLProgram& program, const char* name) : name_(name) {
  // Without an OpenCL library, clCreateKernel() returns null and does not write the status, so
  // checkClCall() sees this preset value.
  cl_int status = kUnansweredStatus;
  kernel_.reset(clCreateKernel(program.get(), name, &status));
  checkClCall(status, "In OpenCLKernel::OpenCLKernel() - clCreateKernel()");
  checkClCall(clGetKernelWorkGroupInfo(kernel_.get(), program.device(), CL_KERNEL_WORK_GROUP_SIZE,
                                       sizeof(workGroupLimit_), &workGroupLimit_, nullptr),
              "In OpenCLKernel::OpenCLKernel - clGetKernelWorkGroupInfo()");
}

void OpenCLKernel::enqueue(DeviceTaskQueue& queue, std::initializer_list<WorkSize> dimensions) {
  std::array<size_t, kMaxDimensions> global;
  std::array<size_t, kMaxDimensions> local;
  cl_uint count = 0;
  for (const auto& [items, groupSize] : dimensions) {
    // One empty dimension drops the whole launch, even if those before it have items.
    if (items == 0) return;
    // The global size has to be a multiple of the group size here: 100 items in groups of 64
    // become 128.
    global.at(count) = roundUp(items, groupSize);
    local.at(count++) = groupSize;
  }
  checkClCall(clEnqueueNDRangeKernel(getQueue(queue), kernel_.get(), count, nullptr, global.data(),
                                     local.data(), 0, nullptr, nullptr),
              "In OpenCLKernel::", kLaunchNames[count - 1], "clEnqueueNDRangeKernel() : ", name_);
}

void OpenCLKernel::add(const DeviceBuffer* buffer) {
  // A missing buffer is passed as the address of a null handle, which the kernel receives as a
  // null pointer.
  const cl_mem memory = buffer ? getMem(*buffer) : nullptr;
  setParam(nextIndex_++, &memory, sizeof(memory));
}

void OpenCLKernel::setParam(cl_uint index, const void* value, size_t size) {
  checkClCall(clSetKernelArg(kernel_.get(), index, size, value),
              "In OpenCLKernel::setParam() - clSetKernelArg()");
}

}  // namespace velzo::j2k::enc::device::OpenCL
