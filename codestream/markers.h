// The marker codes that the encoder writes (T.800 Table A.2), and the sizes of the fixed segments.
#pragma once

#include "common/namespaces.h"

namespace velzo::j2k::enc::common {

enum class Marker : uint16_t {
  SOC = 0xFF4F,
  SIZ = 0xFF51,
  COD = 0xFF52,
  TLM = 0xFF55,
  QCD = 0xFF5C,
  QCC = 0xFF5D,
  POC = 0xFF5F,
  COM = 0xFF64,
  SOT = 0xFF90,
  SOP = 0xFF91,
  EPH = 0xFF92,
  SOD = 0xFF93,
  EOC = 0xFFD9,
};

inline constexpr uint8_t kMarkerPrefix = 0xFF;

inline constexpr uint32_t kMarkerBytes = 2;
inline constexpr uint32_t kMaxSegmentLength = 65535;
inline constexpr uint32_t kSopBytes = 6;
inline constexpr uint32_t kSotParameterBytes = 8;
inline constexpr uint32_t kTilePartHeaderBytes = 14;  // SOT and SOD.

}  // namespace velzo::j2k::enc::common
