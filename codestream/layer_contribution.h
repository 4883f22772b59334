// How much of a code-block's codeword the layers carry. Host and device rate control count by this
// rule, and the packet writer follows it.
//
// The last layer that a code-block contributes to ends with the terminated codeword. An earlier
// one runs kLayerOverlapBytes past its truncation point, but not past that end, and gives up its
// last byte if that is 0xFF. If it thereby reaches the end of the code-block's last truncation
// point, it takes all the coding passes and is the last.
#pragma once

#include "codestream/coded_block.h"

namespace velzo::j2k::enc::common {

// Enough of a continuing codeword for a decoder to get through the passes before it.
inline constexpr uint32_t kLayerOverlapBytes = 5;

// Lblock before a code-block's first contribution (T.800 B.10.7.1).
inline constexpr uint8_t kInitialLblock = 3;

constexpr uint32_t terminatedLength(const TruncationRecord& point) {
  return point.length + point.terminationBytes;
}

constexpr uint32_t continuedLength(const TruncationRecord& point) {
  return point.length + kLayerOverlapBytes;
}

}  // namespace velzo::j2k::enc::common
