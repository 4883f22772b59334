/*
 * Binds the OpenCL entry points at run time. Each pointer starts out at an answerWithoutLibrary()
 * overload and is redirected by loadOpenClLibrary() if the library opens, so it can be called in
 * either case.
 */
#include "device/opencl/library_binding.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace velzo::j2k::enc::device::OpenCL {
namespace {

constexpr char kLibraryName[] = "libOpenCL.so.1";

void* library = nullptr;

// The overloads are chosen by the entry point's signature.
template <class Result, class... Parameters>
Result answerWithoutLibrary(Parameters...) {
  if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else {
    return CL_INVALID_PLATFORM;
  }
}

// Success with zero platforms lets an enumeration end normally instead of failing.
cl_int answerWithoutLibrary(cl_uint, cl_platform_id*, cl_uint* platformCount) {
  if (platformCount) *platformCount = 0;
  return CL_SUCCESS;
}

// Succeeds without writing a result, so the caller's variable keeps its earlier value.
cl_int answerWithoutLibrary(cl_kernel, cl_device_id, cl_kernel_work_group_info, size_t, void*,
                            size_t*) {
  return CL_SUCCESS;
}

template <class Function>
void resolve(Function*& entryPoint, const char* name) {
  entryPoint = reinterpret_cast<Function*>(dlsym(library, name));
  if (entryPoint) return;
  std::fprintf(stderr, "Function '%s' cannot be loaded from OpenCL library.\n", name);
  std::exit(-1);
}

}  // namespace

// constinit sets the pointers before any dynamic initialization, so even a static constructor can
// call through them.
#define VELZO_DEFINE_ENTRY_POINT(name) constinit decltype(&::name) name = answerWithoutLibrary;
VELZO_OPENCL_ENTRY_POINTS(VELZO_DEFINE_ENTRY_POINT)

void loadOpenClLibrary() noexcept {
  library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library) return;
#define VELZO_RESOLVE_ENTRY_POINT(name) resolve(name, #name);
  VELZO_OPENCL_ENTRY_POINTS(VELZO_RESOLVE_ENTRY_POINT)
}

void releaseOpenClLibrary() noexcept { library = nullptr; }

}  // namespace velzo::j2k::enc::device::OpenCL
