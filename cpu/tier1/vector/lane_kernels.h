// What the LaneCoder shares with the kernels of each instruction set.
#pragma once

#include "cpu/tier1/distortion.h"
#include "cpu/tier1/ebcot.h"
#include "cpu/tier1/mq_encoder.h"

namespace velzo::j2k::enc::cpu {

// A bitmap has a bit for each sample of a block, in the order of the passes' scan: a word holds 16
// columns of a stripe, four bits each, and every stripe starts a new word.
inline constexpr uint32_t kWordColumns = 16;
inline constexpr uint32_t kWordSamples = kWordColumns * kStripeRows;
inline constexpr uint32_t kMaxBitmapWords = kMaxCodeblockArea / kWordSamples;
inline constexpr uint64_t kTopRow = 0x1111'1111'1111'1111;
inline constexpr uint64_t kBottomRow = kTopRow << 3;

struct alignas(kCacheLineAlignment) Bitmap {
  uint64_t words[kMaxBitmapWords];
};

// For reading the neighbours of every word: a stripe and a word on either side are zero.
struct alignas(kCacheLineAlignment) BorderedBitmap {
  static constexpr uint32_t kBorder = kMaxBitmapWords + 8;

  uint64_t storage[kBorder + kMaxBitmapWords + kBorder];
};

// A block cut into bitmaps, and how far its passes have come.
struct SlicedBlock {
  BandType orientation;
  bool reversible;
  uint32_t pitch;      // Words in a stripe.
  uint32_t wordCount;  // Up to the end of the vector, the bitmaps go on with zeros.

  Bitmap present;
  Bitmap hasLeft;   // A word's first column, unless it is the block's first.
  Bitmap hasRight;  // Likewise its last.
  Bitmap refined;
  Bitmap visited;  // By this plane's significance propagation pass.
  BorderedBitmap negative;
  BorderedBitmap significant;
  BorderedBitmap propagated;  // Significant once this plane's first pass is over.
  Bitmap planes[kMaxBitPlanes];

  // As DistortionLevel takes them: magnitudes, or floats in steps. Absent samples are 0.
  alignas(kCacheLineAlignment) uint32_t absolutes[kMaxCodeblockArea];
};

inline constexpr uint32_t kMaxLanes = 32;
// The lanes take their symbols this many at a time.
inline constexpr uint32_t kRoundSymbols = 16;

// Pads a lane's symbols. Its context has a state with an empty sub-interval, and changes nothing.
inline constexpr uint8_t kIdleSymbol = codingSymbol(kContextCount, 0);
inline constexpr uint8_t kIdleState = 47;
inline constexpr uint32_t kContextPairs = (kContextCount + 1) / 2;

// An MqEncoder in each 16-bit lane.
struct alignas(kCacheLineAlignment) MqLanes {
  uint16_t a[kMaxLanes];
  uint16_t cLow[kMaxLanes];
  uint16_t cHigh[kMaxLanes];
  uint16_t ct[kMaxLanes];
  uint16_t lastByte[kMaxLanes];
  uint16_t contexts[kContextPairs][kMaxLanes];  // The even context in the low byte.

  uint16_t roundsLeft[kMaxLanes];  // At least 1.
  const uint8_t* symbols[kMaxLanes];
  uint8_t* bytes[kMaxLanes];
};

struct LaneKernels {
  // How far modelPlane may write past the end of its symbols.
  static constexpr uint32_t kSymbolSlack = 64;

  uint32_t laneCount;
  // With no more blocks than this, a scalar MQ coder is through them sooner.
  uint32_t scalarLanes;

  // Returns the OR of the magnitudes.
  uint32_t (*load)(SlicedBlock& block, const CodeblockJob& job);
  uint32_t (*sumErrorTerms)(const SlicedBlock& block, const DistortionLevel& level);
  // Writes the symbols of a bit-plane's passes, and returns their end.
  uint8_t* (*modelPlane)(SlicedBlock& block, uint32_t plane, bool isTopPlane, uint8_t* symbols);
  // Codes until some lanes have no rounds left, and returns a bit for each of those.
  uint32_t (*codeRounds)(MqLanes& lanes);
};

extern const LaneKernels kAvx2LaneKernels;
extern const LaneKernels kAvx512LaneKernels;

}  // namespace velzo::j2k::enc::cpu
