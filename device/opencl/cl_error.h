// From the status of an OpenCL call to an error of the library.
#pragma once

#include <memory>

#include "common/error.h"
#include "device/device_fault.h"
#include "device/opencl/library_binding.h"

namespace velzo::j2k::enc::device::OpenCL {

// The value to give a status before a call that creates an object: without a library, such a call
// returns null and leaves the status alone.
inline constexpr cl_int kUnansweredStatus = CL_INVALID_PLATFORM;

const char* getClErrorString(cl_int status);
ErrorCode clErrorToErrorCode(cl_int status);

// The device has gone, or its kernels cannot be built. Any other status, a refused allocation
// above all, ends only the work that met it. A device lost while it works shows only as such a
// status, CL_OUT_OF_RESOURCES or an invalid queue; the encoder breaks down then when it cannot wait
// for its queues (DeviceEncoder::failPhase).
constexpr bool leavesDeviceUnusable(cl_int status) {
  return status == CL_DEVICE_NOT_AVAILABLE || status == CL_COMPILER_NOT_AVAILABLE ||
         status == CL_BUILD_PROGRAM_FAILURE || status == CL_INVALID_BINARY;
}

template <class... Pieces>
[[noreturn]] void failClCall(ErrorCode code, cl_int status, const Pieces&... call) {
  failDeviceCall(leavesDeviceUnusable(status), code, call..., " failed with error code: ", status,
                 "(", getClErrorString(status), ")");
}

// For the objects of an encoder: the code tells what kind of failure it was.
template <class... Pieces>
void checkClCall(cl_int status, const Pieces&... call) {
  if (status != CL_SUCCESS) failClCall(clErrorToErrorCode(status), status, call...);
}

// For what the encoders of a context share: the code is always ErrorCode::OpenCl.
inline void checkClError(cl_int status, const char* call) {
  if (status != CL_SUCCESS) failClCall(ErrorCode::OpenCl, status, call);
}

// The same where nothing may throw.
void logClError(cl_int status, const char* call) noexcept;

// Zeroed room for the answer to a query, on the C++ heap: queries also run without a context.
template <class T>
std::unique_ptr<T[]> allocateAnswer(size_t count, const char* function) {
  std::unique_ptr<T[]> answer(new (std::nothrow) T[count]());
  if (!answer) {
    fail(ErrorCode::OutOfMemory, "In ", function, " - malloc() failed to allocate ",
         count * sizeof(T), "Bytes !");
  }
  return answer;
}

}  // namespace velzo::j2k::enc::device::OpenCL
