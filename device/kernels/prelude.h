// The vocabulary in which one kernel body compiles as OpenCL C 1.2 and as CUDA. Host code sees the
// types and the markers only, which is enough to share records and small functions with kernels.
//
// Bodies keep to what C99 and C++ have in common: `typedef struct`, `enum` for integer constants,
// no overloads, references or templates. Beside the names below they may use `min` and `max` on
// operands of one type, `fabs`, `uint4`, and on 32-bit integers in either memory `atomicAdd`,
// `atomicOr` and `atomicMax`.
//
// No body returns before a barrier, not even with its whole work-group: some compilers for
// processors then let every work-item follow the first one's branches. A group without work passes
// the barriers with empty loops.
//
// Float sums, products and conversions round as on the host and are never fused. Division is not
// correctly rounded on every OpenCL device, and denormals may be flushed to zero.
//
//   DEVICE_FUNCTION    a function for kernels
//   SHARED_FUNCTION    a function for kernels and the host
//   GLOBAL, LOCAL      a pointer into device memory, or into the work-group's memory
//   CONSTANT           a pointer into constant memory
//   CONSTANT_VALUE     a named scalar that an `enum` cannot hold
//   UNROLL             before a loop of fixed length, to keep the arrays it indexes in registers
#pragma once

#if defined(__OPENCL_C_VERSION__) || defined(__OPENCL_VERSION__)

#pragma OPENCL FP_CONTRACT OFF

typedef char int8_t;
typedef uchar uint8_t;
typedef short int16_t;
typedef ushort uint16_t;
typedef int int32_t;
typedef uint uint32_t;
typedef long int64_t;
typedef ulong uint64_t;

#define BEGIN_DEVICE_NAMESPACE
#define END_DEVICE_NAMESPACE
#define DEVICE_FUNCTION static inline __attribute__((always_inline))
#define SHARED_FUNCTION DEVICE_FUNCTION
#define GLOBAL __global
#define LOCAL __local
#define CONSTANT __constant
#define CONSTANT_VALUE static __constant
#define UNROLL _Pragma("unroll")

#define atomicAdd atomic_add
#define atomicOr atomic_or
#define atomicMax atomic_max

DEVICE_FUNCTION uint32_t localIdX(void) { return (uint32_t)get_local_id(0); }
DEVICE_FUNCTION uint32_t localIdY(void) { return (uint32_t)get_local_id(1); }
DEVICE_FUNCTION uint32_t localSizeX(void) { return (uint32_t)get_local_size(0); }
DEVICE_FUNCTION uint32_t localSizeY(void) { return (uint32_t)get_local_size(1); }
DEVICE_FUNCTION uint32_t groupIdX(void) { return (uint32_t)get_group_id(0); }
DEVICE_FUNCTION uint32_t groupIdY(void) { return (uint32_t)get_group_id(1); }
DEVICE_FUNCTION uint32_t groupCountX(void) { return (uint32_t)get_num_groups(0); }
DEVICE_FUNCTION uint32_t groupCountY(void) { return (uint32_t)get_num_groups(1); }

DEVICE_FUNCTION void groupBarrier(void) { barrier(CLK_LOCAL_MEM_FENCE | CLK_GLOBAL_MEM_FENCE); }

DEVICE_FUNCTION uint32_t leadingZeros(uint32_t value) { return clz(value); }
DEVICE_FUNCTION uint32_t popCount(uint32_t value) { return popcount(value); }
DEVICE_FUNCTION uint32_t floatBits(float value) { return as_uint(value); }
DEVICE_FUNCTION float floatFromBits(uint32_t bits) { return as_float(bits); }

#define VELZO_DEVICE_CODE

#else

#include "common/namespaces.h"

#define BEGIN_DEVICE_NAMESPACE namespace velzo::j2k::enc::device {
#define END_DEVICE_NAMESPACE }
#define GLOBAL
#define LOCAL
#define CONSTANT
#define CONSTANT_VALUE constexpr

// The stand-in is a host implementation of the CUDA built-ins, against which the tests compile.
#if defined(__CUDACC__) || defined(VELZO_CUDA_STAND_IN)

#include <cuda_runtime.h>

#define DEVICE_FUNCTION __device__ inline
#define SHARED_FUNCTION __host__ __device__ inline
#if defined(__CUDA_ARCH__)
#define UNROLL _Pragma("unroll")
#else
#define UNROLL
#endif

BEGIN_DEVICE_NAMESPACE

DEVICE_FUNCTION uint32_t localIdX() { return threadIdx.x; }
DEVICE_FUNCTION uint32_t localIdY() { return threadIdx.y; }
DEVICE_FUNCTION uint32_t localSizeX() { return blockDim.x; }
DEVICE_FUNCTION uint32_t localSizeY() { return blockDim.y; }
DEVICE_FUNCTION uint32_t groupIdX() { return blockIdx.x; }
DEVICE_FUNCTION uint32_t groupIdY() { return blockIdx.y; }
DEVICE_FUNCTION uint32_t groupCountX() { return gridDim.x; }
DEVICE_FUNCTION uint32_t groupCountY() { return gridDim.y; }

DEVICE_FUNCTION void groupBarrier() { __syncthreads(); }

DEVICE_FUNCTION uint32_t leadingZeros(uint32_t value) { return __clz((int32_t)value); }
DEVICE_FUNCTION uint32_t popCount(uint32_t value) { return __popc(value); }
DEVICE_FUNCTION uint32_t floatBits(float value) { return __float_as_uint(value); }
DEVICE_FUNCTION float floatFromBits(uint32_t bits) { return __uint_as_float(bits); }

END_DEVICE_NAMESPACE

#define VELZO_DEVICE_CODE

#else

#define SHARED_FUNCTION inline
#define UNROLL

#endif
#endif

#if defined(VELZO_DEVICE_CODE)

BEGIN_DEVICE_NAMESPACE

DEVICE_FUNCTION uint32_t localIndex(void) { return localIdY() * localSizeX() + localIdX(); }

// For a launch over one dimension, which CUDA may have folded into two.
DEVICE_FUNCTION uint32_t groupIndex(void) { return groupIdY() * groupCountX() + groupIdX(); }
DEVICE_FUNCTION uint32_t globalIndex(void) {
  return groupIndex() * localSizeX() * localSizeY() + localIndex();
}

// Adds to a 64-bit sum that nobody reads before the next barrier or launch. It works on the two
// halves, because 64-bit atomics are optional in OpenCL 1.2.
DEVICE_FUNCTION void atomicAccumulate64(GLOBAL uint64_t* sum, uint64_t value) {
  GLOBAL uint32_t* halves = (GLOBAL uint32_t*)sum;
  const uint32_t low = (uint32_t)value;
  const uint32_t carry = atomicAdd(halves, low) > ~low ? 1 : 0;
  const uint32_t high = (uint32_t)(value >> 32) + carry;
  if (high != 0) atomicAdd(halves + 1, high);
}

END_DEVICE_NAMESPACE

#endif
