// Owners of one reference to an OpenCL object. A release that fails there is not reported.
#pragma once

#include <memory>
#include <type_traits>

#include "device/opencl/library_binding.h"

namespace velzo::j2k::enc::device::OpenCL {

struct ClReleaser {
  void operator()(cl_command_queue queue) const noexcept { clReleaseCommandQueue(queue); }
  void operator()(cl_context context) const noexcept { clReleaseContext(context); }
  void operator()(cl_event event) const noexcept { clReleaseEvent(event); }
  void operator()(cl_kernel kernel) const noexcept { clReleaseKernel(kernel); }
  void operator()(cl_mem memory) const noexcept { clReleaseMemObject(memory); }
  void operator()(cl_program program) const noexcept { clReleaseProgram(program); }
};

template <class Handle>
using ClObject = std::unique_ptr<std::remove_pointer_t<Handle>, ClReleaser>;

}  // namespace velzo::j2k::enc::device::OpenCL
