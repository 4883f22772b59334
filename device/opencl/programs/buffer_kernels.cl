// Kernels on plain bytes, with one work-item for each byte that they touch.

#include "device/opencl/programs/arguments.h"

__kernel void copyKernel(GLOBAL const uint8_t* source, uint64_t sourceOffset,
                         GLOBAL uint8_t* target, uint64_t targetOffset, uint64_t size) {
  const uint64_t index = get_global_id(0);
  if (index < size) target[targetOffset + index] = source[sourceOffset + index];
}

__kernel void memsetZeroKernel(GLOBAL uint8_t* buffer, uint64_t offset, uint64_t size) {
  const uint64_t index = get_global_id(0);
  if (index < size) buffer[offset + index] = 0;
}

// Writes the first and the last byte of both buffers.
__kernel void testDoubleBufferKernel(GLOBAL uint8_t* first, uint64_t firstSize,
                                     GLOBAL uint8_t* second, uint64_t secondSize) {
  const bool inSecond = get_global_id(0) / 2 != 0;
  const bool atEnd = get_global_id(0) % 2 != 0;
  const uint64_t size = inSecond ? secondSize : firstSize;
  if (size != 0) (inSecond ? second : first)[atEnd ? size - 1 : 0] = 0;
}
