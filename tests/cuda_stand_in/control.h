// Lets tests choose the stand-in's devices, and count, fail and watch its calls.
#pragma once

#include <cuda_runtime.h>

#include <string_view>

// Any thread may call these.
#pragma GCC visibility push(default)
namespace velzo::test::cuda_stand_in {

inline constexpr cudaDeviceProp kDefaultDevice = {.name = "Host stand-in",
                                                  .major = 8,
                                                  .minor = 6,
                                                  .totalGlobalMem = size_t{4} << 30,
                                                  .multiProcessorCount = 28};
inline constexpr int kVersion = 13000;
inline constexpr int kClockRate = 1'500'000;

// At first there is the default device alone.
void setDevices(std::vector<cudaDeviceProp> devices);

inline constexpr std::string_view kEveryFunction = "";
inline constexpr size_t kForever = SIZE_MAX;

// After `skip` more calls of the function ("cudaMalloc"), its next `count` calls fail with
// `status`. They do nothing, except that a stream is idle after its synchronization either way.
void failCalls(std::string_view function, cudaError_t status, size_t skip = 0, size_t count = 1);
void stopFailing();

size_t callCount(std::string_view function);

// Allocations, streams and events that have not been given back.
size_t liveObjects();

// The launches that `action` makes. They are checked, but never run.
std::vector<Launch> captureLaunches(const std::function<void()>& action);

}  // namespace velzo::test::cuda_stand_in
#pragma GCC visibility pop
