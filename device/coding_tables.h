// The tables of the standard in the packed forms that the kernels read (kernels/coding_formats.h).
#pragma once

#include <array>

#include "device/kernels/coding_formats.h"

namespace velzo::j2k::enc::device {

using ZeroCodingLUT = std::array<uint8_t, kZeroCodingEntries>;

extern const std::array<uint8_t, kSignCodingEntries> kSignCodingLUT;
extern const ZeroCodingLUT kLLZeroCodingLUT;
extern const ZeroCodingLUT kHLZeroCodingLUT;
extern const ZeroCodingLUT kHHZeroCodingLUT;
extern const std::array<uint32_t, kMqEntries> kMQCoderPackedLUT;
extern const std::array<uint8_t, kPassCountEntries> kPassCountPackedCwdLUT;

}  // namespace velzo::j2k::enc::device
