// A layer of the OpenCL loader, through which every OpenCL call of a test program passes. It makes
// a software device look like a supported one, and lets tests count, fail and falsify calls.
#pragma once

#include <string>
#include <string_view>

#include "device/opencl/library_binding.h"

// Any thread may call these.
#pragma GCC visibility push(default)
namespace velzo::test::opencl_layer {

inline constexpr size_t kForever = SIZE_MAX;

// After `skip` more calls of the function ("clFinish"), its next `count` calls fail with `status`.
// A release that is reported as failed still takes place.
void failCalls(std::string_view function, cl_int status, size_t skip = 0, size_t count = 1);

// Replaces a property of every device, or with a CL_PLATFORM_ name of every platform.
void overrideBytes(cl_uint property, std::string bytes);

inline void overrideText(cl_uint property, const std::string& text) {
  overrideBytes(property, text + '\0');
}

template <class T>
void overrideValue(cl_uint property, T value) {
  overrideBytes(property, std::string(reinterpret_cast<const char*>(&value), sizeof(value)));
}

size_t callCount(std::string_view function);

// References to OpenCL objects that were taken and not given back.
long liveReferences();

// Forgets failures, overrides and counts.
void reset();

}  // namespace velzo::test::opencl_layer
#pragma GCC visibility pop
