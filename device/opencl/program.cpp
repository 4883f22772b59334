/*
 * Turns an embedded kernel record into a program built for one device. The constructor picks the
 * code for the device's address width, creates the program from SPIR or source text, collects the
 * build options and builds. If the build fails, the options, log and status are printed before the
 * error is raised.
 */
#include "device/opencl/program.h"

#include <cstdio>

#include "common/logger.h"
#include "device/opencl/cl_error.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

constexpr size_t kOptionsSize = 1024;

ClObject<cl_program> createFromBinary(const ClDecoderObjectFactory& deviceContext,
                                      std::string_view binary) {
  const cl_device_id device = deviceContext.device();
  const size_t size = binary.size();
  auto* bytes = reinterpret_cast<const unsigned char*>(binary.data());
  // There are two results: one for the call and one for the device's binary. The call's own error
  // is reported first, and the binary's only if the call succeeded.
  cl_int binaryStatus = CL_SUCCESS;
  cl_int status = kUnansweredStatus;
  ClObject<cl_program> program(clCreateProgramWithBinary(deviceContext.context(), 1, &device, &size,
                                                         &bytes, &binaryStatus, &status));
  checkClCall(status != CL_SUCCESS ? status : binaryStatus,
              "In OpenCLProgram::OpenCLProgram() - clCreateProgramWithBinary()");
  return program;
}

ClObject<cl_program> createFromText(const ClDecoderObjectFactory& deviceContext,
                                    std::string_view text) {
  const char* characters = text.data();
  // The length is passed explicitly, so the text need not be terminated.
  const size_t size = text.size();
  cl_int status = kUnansweredStatus;
  ClObject<cl_program> program(
      clCreateProgramWithSource(deviceContext.context(), 1, &characters, &size, &status));
  checkClCall(status, "In OpenCLProgram::OpenCLProgram() - clCreateProgramWithSource()");
  return program;
}

const char* describeBuildStatus(cl_build_status status) {
  switch (status) {
    case CL_BUILD_IN_PROGRESS:
      return "Build not finished yet!";
    case CL_BUILD_ERROR:
      return "Build failed, see error log(s) above!";
    case CL_BUILD_NONE:
      return "No program built for selected device.";
    case CL_BUILD_SUCCESS:
      return "Build finished successfully.";
    default:
      return "No status available.";
  }
}

}  // namespace

OpenCLProgram::OpenCLProgram(const ClDecoderObjectFactory& deviceContext, const char* name,
                             const KernelSource* source, std::string_view defines)
    : device_(deviceContext.device()) {
  if (!source) fail(ErrorCode::MissingPointer, "Invalid input kernel source (", name, " == NULL)");
  const DeviceInfo& info = deviceContext.deviceInfo();
  // A device with 32 address bits gets the first variant; one with 64 gets the other. SPIR in
  // particular is tied to a pointer width.
  const std::string_view code =
      info.number(CL_DEVICE_ADDRESS_BITS) == 32 ? source->for32BitDevices : source->forOtherDevices;

  StaticBufferStream<kOptionsSize> options;
  if (source->type == KernelSource::Type::Spir) {
    program_ = createFromBinary(deviceContext, code);
    // The language option opens the list and has no leading space; whatever is added later brings
    // its own. A source text with one define gives "-cl-std=CL1.2 -D NAME=4".
    options << "-x spir -spir-std=1.2";
  } else if (source->type == KernelSource::Type::Source) {
    program_ = createFromText(deviceContext, code);
    options << "-cl-std=CL1.2";
  } else {
    fail(ErrorCode::InvalidArgument, "Invalid input kernel type.");
  }
  // Asked for only where the device offers it, because the build fails on a device that does not.
  // Where it is on, single-precision division and square root are correctly rounded.
  if (info.number(CL_DEVICE_SINGLE_FP_CONFIG) & CL_FP_CORRECTLY_ROUNDED_DIVIDE_SQRT) {
    options << " -cl-fp32-correctly-rounded-divide-sqrt";
  }
  if (!defines.empty()) options << " " << defines;

  // Without a callback the call returns only when the build is over, so its status and log are
  // final.
  const cl_int status = clBuildProgram(get(), 1, &device_, options.text(), nullptr, nullptr);
  // The log must be read before the check, which raises the error and so ends the constructor and
  // the program with it.
  if (status != CL_SUCCESS) showLog();
  checkClCall(status, "In OpenCLProgram::OpenCLProgram() - clBuildProgram()");
}

// The build's own failure is what the caller must hear of, so one of the log's is only logged.
void OpenCLProgram::showLog() const noexcept {
  try {
    for (const cl_program_build_info property : {CL_PROGRAM_BUILD_OPTIONS, CL_PROGRAM_BUILD_LOG}) {
      size_t size = 0;
      // The log has no fixed length, so the first query asks only for the size to allocate.
      queryBuild(property, 0, nullptr, &size);
      const auto text = allocateAnswer<char>(size + 1, "OpenCLProgram::showLog()");
      queryBuild(property, size, text.get(), nullptr);
      std::puts(text.get());
    }
    cl_build_status status = CL_BUILD_NONE;
    queryBuild(CL_PROGRAM_BUILD_STATUS, sizeof(status), &status, nullptr);
    std::puts(describeBuildStatus(status));
  } catch (const Exception& error) {
    GlobalLogger().error(error.message());
  }
}

// Raises an error on failure, which showLog catches, so one failed query ends the printing but
// never replaces the build error.
void OpenCLProgram::queryBuild(cl_program_build_info property, size_t size, void* value,
                               size_t* fullSize) const {
  checkClCall(clGetProgramBuildInfo(get(), device_, property, size, value, fullSize),
              "In OpenCLProgram::showLog() - clGetProgramBuildInfo()");
}

}  // namespace velzo::j2k::enc::device::OpenCL
