// Device programs: the records embedded in the library, and their build for one device.
#pragma once

#include <string_view>

#include "device/opencl/device_context.h"

namespace velzo::j2k::enc::device::OpenCL {

// The build turns programs/some_name.cl into kSomeNameSource in programs/some_name.cl.h.
struct KernelSource {
  enum class Type : uint32_t { Spir, Source };

  Type type;
  std::string_view for32BitDevices;
  std::string_view forOtherDevices;
};

class OpenCLProgram {
 public:
  // `defines` ("-D NAME=value ...") choose a variant of a source text. A build that fails prints
  // its diagnostics to standard output.
  OpenCLProgram(const ClDecoderObjectFactory& deviceContext, const char* name,
                const KernelSource* source, std::string_view defines = "");

  void showLog() const noexcept;

  cl_program get() const { return program_.get(); }
  cl_device_id device() const { return device_; }

 private:
  void queryBuild(cl_program_build_info property, size_t size, void* value, size_t* fullSize) const;

  cl_device_id device_;
  ClObject<cl_program> program_;
};

}  // namespace velzo::j2k::enc::device::OpenCL
