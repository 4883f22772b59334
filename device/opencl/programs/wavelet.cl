// The entry point of the wavelet transform, built with REVERSIBLE as 1 or as 0.

#include "device/kernels/wavelet.h"
#include "device/opencl/programs/arguments.h"

__kernel WORK_GROUP(kWaveletGroupSize, 1) void FDWT(GLOBAL uint8_t* buffer, FDWTParams level) {
  LOCAL WaveletRows rows;
  transformLevel(&level, buffer, &rows, REVERSIBLE);
}
