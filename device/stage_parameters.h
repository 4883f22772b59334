// The parameter records and launch shapes of the formatter and the wavelet, for every backend.
#pragma once

#include "device/kernels/formatter.h"
#include "device/kernels/wavelet.h"
#include "device/stages.h"

namespace velzo::j2k::enc::device {

FormatterParameters parametersFor(const DeviceEncoderFormatter::Arguments& job);

struct WaveletLaunch {
  FDWTParams parameters;
  uint32_t groupsAcross;  // Of kWaveletGroupSize work-items.
  uint32_t groupsDown;
};

// There is no work-group for a level without samples.
WaveletLaunch launchFor(const DeviceEncoderDWT::Arguments& level);

}  // namespace velzo::j2k::enc::device
