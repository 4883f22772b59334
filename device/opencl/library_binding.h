// The system's OpenCL library, bound at run time so that hosts without one can load the encoder.
#pragma once

#define CL_TARGET_OPENCL_VERSION 120
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#include <CL/cl.h>
#include <CL/cl_ext.h>

#include "common/namespaces.h"

// What a library has to offer, in the order of resolution.
#define VELZO_OPENCL_ENTRY_POINTS(ENTRY) \
  ENTRY(clBuildProgram)                  \
  ENTRY(clCreateBuffer)                  \
  ENTRY(clCreateCommandQueue)            \
  ENTRY(clCreateContext)                 \
  ENTRY(clCreateKernel)                  \
  ENTRY(clGetKernelWorkGroupInfo)        \
  ENTRY(clCreateProgramWithBinary)       \
  ENTRY(clCreateProgramWithSource)       \
  ENTRY(clEnqueueCopyBuffer)             \
  ENTRY(clEnqueueMapBuffer)              \
  ENTRY(clEnqueueMarker)                 \
  ENTRY(clEnqueueNDRangeKernel)          \
  ENTRY(clEnqueueReadBuffer)             \
  ENTRY(clEnqueueUnmapMemObject)         \
  ENTRY(clEnqueueWaitForEvents)          \
  ENTRY(clEnqueueWriteBuffer)            \
  ENTRY(clEnqueueWriteBufferRect)        \
  ENTRY(clFinish)                        \
  ENTRY(clFlush)                         \
  ENTRY(clGetContextInfo)                \
  ENTRY(clGetDeviceIDs)                  \
  ENTRY(clGetDeviceInfo)                 \
  ENTRY(clGetEventInfo)                  \
  ENTRY(clGetPlatformIDs)                \
  ENTRY(clGetPlatformInfo)               \
  ENTRY(clGetProgramBuildInfo)           \
  ENTRY(clGetMemObjectInfo)              \
  ENTRY(clReleaseCommandQueue)           \
  ENTRY(clReleaseContext)                \
  ENTRY(clReleaseEvent)                  \
  ENTRY(clReleaseKernel)                 \
  ENTRY(clReleaseMemObject)              \
  ENTRY(clReleaseProgram)                \
  ENTRY(clRetainContext)                 \
  ENTRY(clRetainMemObject)               \
  ENTRY(clSetKernelArg)                  \
  ENTRY(clWaitForEvents)                 \
  ENTRY(clEnqueueFillBuffer)             \
  ENTRY(clCreateSubBuffer)               \
  ENTRY(clEnqueueMarkerWithWaitList)

namespace velzo::j2k::enc::device::OpenCL {

// Runs once, at load. Ends the process if there is a library and it lacks an entry point.
void loadOpenClLibrary() noexcept;
// Drivers do not survive being unloaded, so the library stays mapped and bound.
void releaseOpenClLibrary() noexcept;

// In this namespace the OpenCL names mean these pointers, which only the binder writes. Without a
// library they answer as if there were no platform: null, or CL_INVALID_PLATFORM.
#define VELZO_DECLARE_ENTRY_POINT(name) extern decltype(&::name) name;
VELZO_OPENCL_ENTRY_POINTS(VELZO_DECLARE_ENTRY_POINT)
#undef VELZO_DECLARE_ENTRY_POINT

}  // namespace velzo::j2k::enc::device::OpenCL
