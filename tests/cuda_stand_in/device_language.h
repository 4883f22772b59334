// What CUDA adds to C++ in device code. One block runs at a time, and one of its threads, so shared
// memory can be static and atomics plain.
#pragma once

#include <cuda_runtime.h>

#include <bit>
#include <cmath>

#define __global__
#define __device__
#define __host__
#define __shared__
#define __constant__
#define __launch_bounds__(...)

extern dim3 threadIdx, blockIdx, blockDim, gridDim;

void __syncthreads();

inline int __clz(int value) { return std::countl_zero(static_cast<uint32_t>(value)); }
inline int __popc(unsigned value) { return std::popcount(value); }
inline unsigned __float_as_uint(float value) { return std::bit_cast<unsigned>(value); }
inline float __uint_as_float(unsigned bits) { return std::bit_cast<float>(bits); }

using std::fabs;

template <class T>
T min(T a, T b) {
  return b < a ? b : a;
}

template <class T>
T max(T a, T b) {
  return a < b ? b : a;
}

inline unsigned atomicAdd(unsigned* at, unsigned value) { return std::exchange(*at, *at + value); }
inline unsigned atomicOr(unsigned* at, unsigned value) { return std::exchange(*at, *at | value); }
inline unsigned atomicMax(unsigned* at, unsigned value) {
  return std::exchange(*at, max(*at, value));
}
