// The codewords for the number of coding passes in a packet header (T.800 Table B.4).
#pragma once

#include <array>
#include <bit>

#include "common/namespaces.h"

namespace velzo::j2k::enc::common {

inline constexpr uint32_t kMaxPassCount = 164;

struct PassCountCode {
  uint16_t codeword = 0;
  uint8_t length = 0;
  uint8_t log2Passes = 0;  // Rounded down: the bits that the length field gains (T.800 B.10.7.1).
};

// Indexed by the number of passes.
inline constexpr auto kPassCountCodes = [] {
  struct Range {
    uint32_t firstCount;
    uint16_t firstCodeword;
    uint8_t length;
  };
  constexpr Range kRanges[] = {{1, 0b0, 1},
                               {2, 0b10, 2},
                               {3, 0b11'00, 4},
                               {6, 0b1111'00000, 9},
                               {37, 0b111111111'0000000, 16}};

  std::array<PassCountCode, kMaxPassCount + 1> codes{};
  for (const Range& range : kRanges) {
    for (uint32_t count = range.firstCount; count <= kMaxPassCount; ++count) {
      codes[count] = {static_cast<uint16_t>(range.firstCodeword + count - range.firstCount),
                      range.length, static_cast<uint8_t>(std::bit_width(count) - 1)};
    }
  }
  return codes;
}();

// The top bit-plane has only its cleanup pass.
constexpr uint32_t passCountOf(uint32_t bitPlanes) { return bitPlanes ? 3 * bitPlanes - 2 : 0; }

}  // namespace velzo::j2k::enc::common
