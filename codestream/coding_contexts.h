// The contexts in which the block coder's decisions are coded (T.800 Annex D).
#pragma once

#include <algorithm>

#include "codestream/geometry.h"

namespace velzo::j2k::enc::common {

inline constexpr uint8_t kRunLengthContext = 0;
inline constexpr uint8_t kUniformContext = 1;
inline constexpr uint8_t kFirstSignContext = 2;         // The standard's labels 9 to 13.
inline constexpr uint8_t kFirstZeroContext = 7;         // Labels 0 to 8.
inline constexpr uint8_t kFirstRefinementContext = 16;  // Labels 14 to 16.
inline constexpr uint8_t kContextCount = 19;

// The index into kMqStates with which a context starts; its more probable symbol is 0 (Table D.7).
constexpr uint8_t initialMqState(uint8_t context) {
  if (context == kRunLengthContext) return 3;
  if (context == kUniformContext) return 46;
  return context == kFirstZeroContext ? 4 : 0;
}

// A decision together with its context, as the passes hand it to the MQ coder.
constexpr uint8_t codingSymbol(uint32_t context, uint32_t decision) {
  return static_cast<uint8_t>(2 * context + decision);
}

// Table D.1, from the numbers of significant neighbours.
constexpr uint8_t zeroCodingLabel(int horizontal, int vertical, int diagonal, BandType band) {
  if (band == BandType::HH) {
    const int straight = horizontal + vertical;
    if (diagonal >= 3) return 8;
    if (diagonal == 2) return straight >= 1 ? 7 : 6;
    return static_cast<uint8_t>(3 * diagonal + std::min(straight, 2));
  }
  if (band == BandType::HL) std::swap(horizontal, vertical);
  if (horizontal == 2) return 8;
  if (horizontal == 1) return vertical >= 1 ? 7 : diagonal >= 1 ? 6 : 5;
  return static_cast<uint8_t>(vertical >= 1 ? 2 + vertical : std::min(diagonal, 2));
}

constexpr uint8_t zeroCodingContext(int horizontal, int vertical, int diagonal, BandType band) {
  return kFirstZeroContext + zeroCodingLabel(horizontal, vertical, diagonal, band);
}

struct SignCoding {
  uint8_t context;
  bool inverted;  // The decision is the opposite of the sign bit.
};

// Table D.3, from the sums of the two horizontal and the two vertical neighbours, each of which
// counts 1 if significant and positive and -1 if significant and negative.
constexpr SignCoding signCodingContext(int horizontal, int vertical) {
  const int pattern = 3 * std::clamp(horizontal, -1, 1) + std::clamp(vertical, -1, 1);
  return {static_cast<uint8_t>(kFirstSignContext + std::max(pattern, -pattern)), pattern < 0};
}

// Table D.4.
constexpr uint8_t refinementContext(bool refinedBefore, bool hasSignificantNeighbour) {
  return kFirstRefinementContext + (refinedBefore ? 2 : hasSignificantNeighbour);
}

}  // namespace velzo::j2k::enc::common
