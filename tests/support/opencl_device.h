// The OpenCL device of a test program: PoCL's, or Oclgrind's if VELZO_TEST_OCLGRIND is set.
//
// In a program that links this, a test also fails if it leaves an OpenCL object referenced, or if
// Oclgrind reports anything. The layer is reset after each test.
#pragma once

#include <memory>
#include <span>
#include <type_traits>

#include "tests/support/opencl_layer.h"

namespace velzo::test {

struct OpenClDevice {
  cl_platform_id platform;
  cl_device_id device;
};

// Throws if there is none.
OpenClDevice openClDevice();
bool runsOnOclgrind();

using OpenClMemory =
    std::unique_ptr<std::remove_pointer_t<cl_mem>, decltype(&::clReleaseMemObject)>;

// A context on that device, as an application would make it.
class OpenClContext {
 public:
  OpenClContext();

  cl_context get() const { return context_.get(); }
  OpenClMemory createBuffer(std::span<const uint8_t> content,
                            cl_mem_flags access = CL_MEM_READ_WRITE) const;

 private:
  std::unique_ptr<std::remove_pointer_t<cl_context>, decltype(&::clReleaseContext)> context_;
};

}  // namespace velzo::test
