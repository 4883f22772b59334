// A stand-in for the CUDA runtime that runs on the host: as much of it as the backend uses, and as
// unforgiving as a device is allowed to be.
//
// - No command runs before the host waits for something. Then it is overtaken by the later commands
//   of other streams, unless they were told to wait for it.
// - The host cannot touch device memory, and what it allocates there is not cleared.
// - What the runtime would refuse gets the runtime's status. What would silently go wrong on a
//   device ends the process with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

// The values are those of the real runtime, gaps included, so a status logged as a number means
// the same with either.
enum cudaError_t {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidPitchValue = 12,
  cudaErrorDevicesUnavailable = 46,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorInvalidKernelImage = 200,
  cudaErrorNoKernelImageForDevice = 209,
  cudaErrorECCUncorrectable = 214,
  cudaErrorInvalidPtx = 218,
  cudaErrorJitCompilerNotFound = 221,
  cudaErrorUnsupportedPtxVersion = 222,
  cudaErrorJitCompilationDisabled = 223,
  cudaErrorContained = 226,
  cudaErrorSharedObjectInitFailed = 303,
  cudaErrorInvalidResourceHandle = 400,
  cudaErrorNotReady = 600,
  cudaErrorIllegalAddress = 700,
  cudaErrorLaunchTimeout = 702,
  cudaErrorAssert = 710,
  cudaErrorHardwareStackError = 714,
  cudaErrorIllegalInstruction = 715,
  cudaErrorMisalignedAddress = 716,
  cudaErrorInvalidAddressSpace = 717,
  cudaErrorInvalidPc = 718,
  cudaErrorLaunchFailure = 719,
  cudaErrorTensorMemoryLeak = 721,
  cudaErrorMpsClientTerminated = 810,
  cudaErrorExternalDevice = 911
};

// Starts at 1, so a kind that was left at zero matches none of these.
enum cudaMemcpyKind {
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost,
  cudaMemcpyDeviceToDevice
};
// What Memory::typeOf() reports for a range. Unregistered also stands for a range that begins in
// an allocation but runs past its end.
enum cudaMemoryType { cudaMemoryTypeUnregistered, cudaMemoryTypeHost, cudaMemoryTypeDevice };
enum cudaFuncCache { cudaFuncCachePreferNone, cudaFuncCachePreferShared, cudaFuncCachePreferL1 };
enum cudaDeviceAttr { cudaDevAttrClockRate };

// Each is the only flag that its function accepts.
inline constexpr unsigned cudaStreamNonBlocking = 1;
inline constexpr unsigned cudaEventDisableTiming = 2;
inline constexpr unsigned cudaHostAllocPortable = 1;

using cudaStream_t = struct CUstream_st*;
using cudaEvent_t = struct CUevent_st*;

// Axes that are left out count as 1, not 0, so dim3(8) has a volume of 8. The constructor is
// implicit, which lets a plain number be passed as a grid or block.
struct dim3 {
  constexpr dim3(unsigned width = 1, unsigned height = 1, unsigned depth = 1)
      : x(width), y(height), z(depth) {}

  unsigned x, y, z;
};

// Arrays inherit the alignment: dynamicSharedMemory, with 49152 / 16 = 3072 of these, starts at a
// multiple of 16 bytes.
struct alignas(16) uint4 {
  unsigned x, y, z, w;
};

// A device's number is its index in the list of these that setDevices() installs.
struct cudaDeviceProp {
  char name[256];
  int major;
  int minor;
  size_t totalGlobalMem;
  int multiProcessorCount;
  int integrated;
};

struct cudaPointerAttributes {
  cudaMemoryType type;
  int device;
};

#pragma GCC visibility push(default)

const char* cudaGetErrorString(cudaError_t status);

cudaError_t cudaRuntimeGetVersion(int* version);
cudaError_t cudaDriverGetVersion(int* version);
cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* properties, int device);
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attribute, int device);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaDeviceSynchronize();

cudaError_t cudaMemGetInfo(size_t* available, size_t* total);
cudaError_t cudaMalloc(void** memory, size_t size);
cudaError_t cudaFree(void* memory);
cudaError_t cudaHostAlloc(void** memory, size_t size, unsigned flags);
cudaError_t cudaFreeHost(void* memory);
cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* pointer);

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned flags);
cudaError_t cudaStreamDestroy(cudaStream_t stream);
cudaError_t cudaStreamQuery(cudaStream_t stream);
cudaError_t cudaStreamSynchronize(cudaStream_t stream);
cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned flags);

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned flags);
cudaError_t cudaEventDestroy(cudaEvent_t event);
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream);
cudaError_t cudaEventQuery(cudaEvent_t event);
cudaError_t cudaEventSynchronize(cudaEvent_t event);

cudaError_t cudaMemcpyAsync(void* target, const void* source, size_t size, cudaMemcpyKind kind,
                            cudaStream_t stream);
// The width and both pitches are in bytes, and a pitch leads from the start of one row to the
// start of the next. With a width of 100 and a pitch of 256, 156 bytes are passed over after each
// row.
cudaError_t cudaMemcpy2DAsync(void* target, size_t targetPitch, const void* source,
                              size_t sourcePitch, size_t width, size_t height, cudaMemcpyKind kind,
                              cudaStream_t stream);
cudaError_t cudaMemsetAsync(void* target, int value, size_t size, cudaStream_t stream);
// __constant__ expands to nothing here, so a symbol declared with it is an ordinary host variable,
// and `symbol` is its address.
cudaError_t cudaMemcpyToSymbol(const void* symbol, const void* source, size_t size, size_t offset,
                               cudaMemcpyKind kind);
cudaError_t cudaMemcpyToSymbolAsync(const void* symbol, const void* source, size_t size,
                                    size_t offset, cudaMemcpyKind kind, cudaStream_t stream);

cudaError_t cudaFuncSetCacheConfig(const void* kernel, cudaFuncCache preference);

namespace velzo::test::cuda_stand_in {

// A launch that can wait in a queue, with the kernel's parameter types erased. One call of
// `thread` runs one thread, which finds its place in threadIdx and blockIdx. As the arguments are
// hidden inside that closure, `pointers` lists the addresses among them for whoever needs to
// inspect them. `kernel` only identifies the function; the closure has its own typed pointer to
// call.
struct Launch {
  const void* kernel;
  dim3 grid;
  dim3 block;
  size_t dynamicSharedBytes;
  std::function<void()> thread;       // With copies of the arguments.
  std::vector<const void*> pointers;  // Those of them that are pointers.
};

// Takes over where the template below ends: nothing here depends on the kernel's signature, so one
// definition serves all kernels.
cudaError_t enqueueLaunch(Launch launch, cudaStream_t stream);

}  // namespace velzo::test::cuda_stand_in

#pragma GCC visibility pop

// The parameter types come from the kernel's signature, and nothing checks `arguments` against
// them: entry i must point to an object of exactly the type of parameter i, and there must be one
// for each parameter.
template <class... Parameters>
cudaError_t cudaLaunchKernel(void (*kernel)(Parameters...), dim3 grid, dim3 block, void** arguments,
                             size_t dynamicSharedBytes, cudaStream_t stream) {
  // Copies the arguments now, because the launch may run after the caller's variables are gone.
  // For a kernel(float*, int), Index is 0, 1: arguments[0] is read as a float**, and arguments[1]
  // as an int*.
  const auto values = [&]<size_t... Index>(std::index_sequence<Index...>) {
    return std::tuple<Parameters...>(*static_cast<Parameters*>(arguments[Index])...);
  }
  (std::index_sequence_for<Parameters...>());
  // The closure owns its copy of the tuple. std::apply() then copies each value into the kernel's
  // parameters, so a thread that changes a parameter does not change it for the next thread.
  velzo::test::cuda_stand_in::Launch launch{reinterpret_cast<const void*>(kernel), grid, block,
                                            dynamicSharedBytes,
                                            [kernel, values] { std::apply(kernel, values); }};
  // The test has to be `if constexpr`, since push_back() would not compile for an int. Only
  // parameters that are pointers themselves are noted, in their order; one inside a struct is not.
  const auto notePointer = [&]<class T>(const T& value) {
    if constexpr (std::is_pointer_v<T>) launch.pointers.push_back(value);
  };
  std::apply([&](const auto&... value) { (notePointer(value), ...); }, values);
  return enqueueLaunch(std::move(launch), stream);
}

#if defined(VELZO_CUDA_STAND_IN)
#include "tests/cuda_stand_in/device_language.h"
#endif
