/*
 * Translates OpenCL status values through two constant tables, one for the text of a message and
 * one for the library's error code. Both lookups are linear and have a fallback, so a status that
 * a driver or extension invents still gives an answer. The checking functions of the header
 * combine the two results into an exception, and logClError turns such an exception into a log
 * entry.
 */
#include "device/opencl/cl_error.h"

#include "common/logger.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

struct StatusText {
  cl_int status;
  const char* text;
};

// Matched by value, so the order of the entries has no effect. A status without an entry is still
// shown by its number in the message.
constexpr StatusText kStatusTexts[] = {
    {CL_SUCCESS, "No errors occurred"},
    {CL_DEVICE_NOT_FOUND, "Device no found"},
    {CL_DEVICE_NOT_AVAILABLE, "Device not available"},
    {CL_COMPILER_NOT_AVAILABLE, "Compiler not available"},
    {CL_MEM_OBJECT_ALLOCATION_FAILURE, "Object allocation failure"},
    {CL_OUT_OF_RESOURCES, "Out of resources"},
    {CL_OUT_OF_HOST_MEMORY, "Out of host memory"},
    {CL_PROFILING_INFO_NOT_AVAILABLE, "Profiling informations not available"},
    {CL_MEM_COPY_OVERLAP, "Memory copy is overlapping"},
    {CL_IMAGE_FORMAT_MISMATCH, "Image format mismatch"},
    {CL_IMAGE_FORMAT_NOT_SUPPORTED, "Image format not supported"},
    {CL_BUILD_PROGRAM_FAILURE, "Build program failure"},
    {CL_MAP_FAILURE, "Map failure"},
    {CL_INVALID_VALUE, "Invalid value"},
    {CL_INVALID_DEVICE_TYPE, "Invalid device type"},
    {CL_INVALID_PLATFORM, "Invalid platform"},
    {CL_INVALID_DEVICE, "Invalid device"},
    {CL_INVALID_CONTEXT, "Invalid context"},
    {CL_INVALID_QUEUE_PROPERTIES, "Invalid queue properties"},
    {CL_INVALID_COMMAND_QUEUE, "Invalid command queue"},
    {CL_INVALID_HOST_PTR, "Invalid host pointer"},
    {CL_INVALID_MEM_OBJECT, "Invalid mem object"},
    {CL_INVALID_IMAGE_FORMAT_DESCRIPTOR, "Invalid image format descriptor"},
    {CL_INVALID_IMAGE_SIZE, "Invalid image size"},
    {CL_INVALID_SAMPLER, "Invalid sampler"},
    {CL_INVALID_BINARY, "Invalid binary"},
    {CL_INVALID_BUILD_OPTIONS, "Invalid build options"},
    {CL_INVALID_PROGRAM, "Invalid program"},
    {CL_INVALID_PROGRAM_EXECUTABLE, "Invalid program executable"},
    {CL_INVALID_KERNEL_NAME, "Invalid kernel name"},
    {CL_INVALID_KERNEL_DEFINITION, "Invalid kernel definition"},
    {CL_INVALID_KERNEL, "Invalid kernel"},
    {CL_INVALID_ARG_INDEX, "Invalid argument index"},
    {CL_INVALID_ARG_VALUE, "Invalid argument value"},
    {CL_INVALID_ARG_SIZE, "Invalid argument size"},
    {CL_INVALID_KERNEL_ARGS, "Invalid kernel arguments"},
    {CL_INVALID_WORK_DIMENSION, "Invalid work dimension"},
    {CL_INVALID_WORK_GROUP_SIZE, "Invalid work group size"},
    {CL_INVALID_WORK_ITEM_SIZE, "Invalid work item size"},
    {CL_INVALID_GLOBAL_OFFSET, "Invalid global offset"},
    {CL_INVALID_EVENT_WAIT_LIST, "Invalid event wait list"},
    {CL_INVALID_EVENT, "Invalid event"},
    {CL_INVALID_OPERATION, "Invalid operation"},
    {CL_INVALID_GL_OBJECT, "Invalid OpenGL object"},
    {CL_INVALID_BUFFER_SIZE, "Invalid buffer size"},
    {CL_INVALID_MIP_LEVEL, "Invalid mip level"},
    {CL_INVALID_GLOBAL_WORK_SIZE, "Invalid global work size"},
};

// Both ends belong to the range. OpenCL errors are negative, so the lowest value is the one
// furthest from zero.
struct StatusRange {
  cl_int lowest;
  cl_int highest;
  ErrorCode code;
};

// The ranges do not overlap, so their order does not matter. CL_OUT_OF_RESOURCES is -5 and lies
// between CL_OUT_OF_HOST_MEMORY, -6, and CL_MEM_OBJECT_ALLOCATION_FAILURE, -4, so it counts as
// OutOfMemory without being named.
constexpr StatusRange kStatusRanges[] = {
    {CL_INVALID_GLOBAL_WORK_SIZE, CL_INVALID_VALUE, ErrorCode::InvalidArgument},
    {CL_MAP_FAILURE, CL_MAP_FAILURE, ErrorCode::OutOfMemory},
    {CL_BUILD_PROGRAM_FAILURE, CL_PROFILING_INFO_NOT_AVAILABLE, ErrorCode::OpenCl},
    {CL_OUT_OF_HOST_MEMORY, CL_MEM_OBJECT_ALLOCATION_FAILURE, ErrorCode::OutOfMemory},
    {CL_COMPILER_NOT_AVAILABLE, CL_SUCCESS, ErrorCode::OpenCl},
};

}  // namespace

// Never returns null, and the text is a literal that needs no release.
const char* getClErrorString(cl_int status) {
  for (const StatusText& entry : kStatusTexts) {
    if (entry.status == status) return entry.text;
  }
  return "Unknown error";
}

// Values outside the ranges become System, such as -13 to -29 or anything below -63. CL_SUCCESS
// falls into the last range and would yield OpenCl, so callers test for success first, as
// checkClCall does.
ErrorCode clErrorToErrorCode(cl_int status) {
  for (const StatusRange& range : kStatusRanges) {
    if (range.lowest <= status && status <= range.highest) return range.code;
  }
  return ErrorCode::System;
}

// Throws and catches in place, so that the logged text is worded exactly like that of a thrown
// error. A successful status logs nothing.
void logClError(cl_int status, const char* call) noexcept {
  try {
    checkClError(status, call);
  } catch (const Exception& error) {
    GlobalLogger().error(error.message());
  }
}

}  // namespace velzo::j2k::enc::device::OpenCL
