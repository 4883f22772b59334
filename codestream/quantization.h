// Each band's step size, bit-plane count and distortion weight (T.800 Annex E).
#pragma once

#include "codestream/geometry.h"

namespace velzo::j2k::enc::common {

struct BandQuantization {
  float stepSize = 1.0f;  // In sample units.
  uint16_t mantissa = 0;
  uint8_t exponent = 0;
  float distortionWeight = 1.0f;
  uint8_t magnitudeBitPlanes = 0;  // Mb: the most that a code-block of the band may have.
};

BandQuantization computeBandQuantization(const CommonSettings& settings, uint16_t component,
                                         uint8_t resolution, BandType band);

// The exponent that the main header signals for a band of a lossless image.
uint8_t reversibleExponent(const CommonSettings& settings, uint16_t component, BandType band);

// Refuses a code-block with more bit-planes than its band allows.
void checkBitPlanes(uint32_t magnitudeBitPlanes, uint32_t bitPlanes);

// The last step of validation: refuses settings whose bands cannot be coded correctly.
void validateQuantization(const CommonSettings& settings);

}  // namespace velzo::j2k::enc::common
