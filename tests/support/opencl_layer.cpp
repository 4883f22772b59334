/*
 * Sits between the OpenCL loader and the driver to count calls, make chosen ones fail, replace the
 * answers to queries and keep a balance of references. A call enters through the layer table,
 * where intercept counts it and may inject a failure, and goes on through the adapted table to the
 * driver or a replacement. The tables are filled once in clInitLayer, while the state behind one
 * mutex is what tests set, read and reset.
 */
#include "tests/support/opencl_layer.h"

#pragma GCC visibility push(default)
#include <CL/cl_layer.h>
#pragma GCC visibility pop

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "tests/support/opencl_program_cache.h"

namespace velzo::test::opencl_layer {
namespace {

struct Calls {
  size_t made = 0;
  size_t toSkip = 0;
  size_t toFail = 0;
  cl_int status = CL_SUCCESS;
};

struct State {
  std::map<std::string, Calls, std::less<>> calls;
  // sizeof counts the terminating zero, so the answer has 8 bytes, as OpenCL's own strings include
  // theirs.
  std::map<cl_uint, std::string> overrides = {{CL_DEVICE_VENDOR, {"Zuziror", sizeof("Zuziror")}}};
  long references = 0;
};

std::mutex mutex;  // Guards the state.
State state;

cl_icd_dispatch driver;
cl_icd_dispatch adapted;  // The driver, with the replacements below.
cl_icd_dispatch layer;

// Follows the protocol of OpenCL's queries: a null value asks for the size alone, and a buffer
// that is too small is an error that leaves both outputs untouched.
cl_int answer(const void* bytes, size_t byteCount, size_t size, void* value, size_t* fullSize) {
  if (value && size < byteCount) return CL_INVALID_VALUE;
  if (value) std::memcpy(value, bytes, byteCount);
  if (fullSize) *fullSize = byteCount;
  return CL_SUCCESS;
}

template <auto kQuery, class Object>
cl_int getInfo(Object object, cl_uint property, size_t size, void* value, size_t* fullSize) {
  {
    std::scoped_lock lock(mutex);
    if (const auto found = state.overrides.find(property); found != state.overrides.end()) {
      return answer(found->second.data(), found->second.size(), size, value, fullSize);
    }
  }
  // The lock is released by now, so it is not held while the driver works.
  return (driver.*kQuery)(object, property, size, value, fullSize);
}

// PoCL 3.1 ends the process on clEnqueueWaitForEvents.
cl_int waitThroughBarrier(cl_command_queue queue, cl_uint count, const cl_event* events) {
  // The barrier holds back later commands in the queue until the events are complete. Calling the
  // driver directly keeps it out of the counts.
  return driver.clEnqueueBarrierWithWaitList(queue, count, events, nullptr);
}

// Uses up the skips before the failures. With toSkip 2 and toFail 1, the first two calls pass, the
// third gets the status and the fourth passes again.
cl_int countCall(std::string_view function) {
  std::scoped_lock lock(mutex);
  Calls& calls = state.calls[std::string(function)];
  ++calls.made;
  if (calls.toSkip > 0) {
    --calls.toSkip;
  } else if (calls.toFail > 0) {
    --calls.toFail;
    return calls.status;
  }
  return CL_SUCCESS;
}

void countReferences(std::string_view function) {
  std::scoped_lock lock(mutex);
  if (function.starts_with("clRelease")) --state.references;
  if (function.starts_with("clCreate") || function.starts_with("clRetain") ||
      function.starts_with("clEnqueueMarker")) {
    ++state.references;
  }
}

template <class Result, class... Parameters>
Result intercept(std::string_view name, Result (*function)(Parameters...),
                 Parameters... arguments) {
  const cl_int injected = countCall(name);
  if constexpr (std::is_pointer_v<Result>) {
    // Functions that return an object take the status pointer as their last parameter. An injected
    // failure is written there and the driver is not called; otherwise the driver's own status
    // replaces the success.
    cl_int* status = std::get<sizeof...(arguments) - 1>(std::tuple(arguments...));
    if (status) *status = injected;
    const Result object = injected == CL_SUCCESS ? function(arguments...) : nullptr;
    if (object) countReferences(name);
    return object;
  } else {
    // A release reaches the driver even when it is to report a failure. Otherwise the object would
    // leak and the balance of references would stay too high.
    if (injected != CL_SUCCESS && !name.starts_with("clRelease")) return injected;
    const cl_int status = function(arguments...);
    if (status == CL_SUCCESS) countReferences(name);
    return injected != CL_SUCCESS ? injected : status;
  }
}

void install(const cl_icd_dispatch* target, size_t entryCount) {
  // The loader's table may be shorter or longer than ours, so only the common part is copied.
  // Entries beyond it stay null.
  std::memcpy(&driver, target, std::min(sizeof(driver), entryCount * sizeof(void*)));
  adapted = driver;
  adapted.clGetDeviceInfo = getInfo<&cl_icd_dispatch::clGetDeviceInfo>;
  adapted.clGetPlatformInfo = getInfo<&cl_icd_dispatch::clGetPlatformInfo>;
  adapted.clEnqueueWaitForEvents = waitThroughBarrier;
  installProgramCache(adapted);
// The lambda captures nothing, so it converts to the plain function pointer of each entry. It
// looks up the adapted table at each call.
#define INTERCEPT(name) \
  layer.name = [](auto... arguments) { return intercept(#name, adapted.name, arguments...); };
  VELZO_OPENCL_ENTRY_POINTS(INTERCEPT)
  INTERCEPT(clCreateImage)
  INTERCEPT(clGetProgramInfo)
}

}  // namespace

void failCalls(std::string_view function, cl_int status, size_t skip, size_t count) {
  std::scoped_lock lock(mutex);
  Calls& calls = state.calls[std::string(function)];
  // Keeps the count so far but replaces any earlier plan, so the skips count from now on.
  calls = {calls.made, skip, count, status};
}

void overrideBytes(cl_uint property, std::string bytes) {
  std::scoped_lock lock(mutex);
  state.overrides[property] = std::move(bytes);
}

size_t callCount(std::string_view function) {
  std::scoped_lock lock(mutex);
  return state.calls[std::string(function)].made;
}

long liveReferences() {
  std::scoped_lock lock(mutex);
  return state.references;
}

void reset() {
  std::scoped_lock lock(mutex);
  // Also cancels planned failures and brings back the default vendor override.
  state = {};
}

}  // namespace velzo::test::opencl_layer

namespace opencl_layer = velzo::test::opencl_layer;

cl_int clGetLayerInfo(cl_layer_info property, size_t size, void* value, size_t* fullSize) {
  if (property != CL_LAYER_API_VERSION) return CL_INVALID_VALUE;
  const cl_layer_api_version version = CL_LAYER_API_VERSION_100;
  return opencl_layer::answer(&version, sizeof(version), size, value, fullSize);
}

// The loader passes the calls whose entries stay null straight to the driver.
cl_int clInitLayer(cl_uint targetCount, const cl_icd_dispatch* target, cl_uint* layerCount,
                   const cl_icd_dispatch** layer) {
  opencl_layer::install(target, targetCount);
  *layerCount = sizeof(cl_icd_dispatch) / sizeof(void*);
  *layer = &opencl_layer::layer;
  return CL_SUCCESS;
}
