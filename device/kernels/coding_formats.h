// What the block-coding kernels hand each other, and the layout of the tables they are given.
#pragma once

#include "device/kernels/prelude.h"

BEGIN_DEVICE_NAMESPACE

// The context modeler writes a byte for each decision: the context's label (T.800 Annex D) above
// the decision in bit 0. Bit 1 means nothing. A mark follows each cleanup pass.
enum {
  kLabelShift = 2,
  kLabelCount = 19,
  kRunLengthLabel = 17,
  kUniformLabel = 18,
  kEndOfPlaneMark = 0xFF
};

// The zero-coding tables give that byte for a sample's neighbourhood, for refinement too.
enum {
  kUpperLeftBit = 1 << 0,
  kUpperRightBit = 1 << 1,
  kAboveBit = 1 << 2,
  kDecisionBit = 1 << 3,
  kLeftBit = 1 << 4,
  kRightBit = 1 << 5,
  kSignificantBit = 1 << 6,
  kRefinedBit = 1 << 7,
  kLowerLeftBit = 1 << 8,
  kLowerRightBit = 1 << 9,
  kBelowBit = 1 << 10,
  kZeroCodingEntries = 1 << 11
};

// The sign-coding table gives the byte for a positive sample, from the sums of the signs of its
// significant neighbours.
enum { kSignSums = 5, kSignCodingEntries = kSignSums * kSignSums };

SHARED_FUNCTION int32_t signCodingIndex(int32_t horizontalSum, int32_t verticalSum) {
  return (horizontalSum + 2) * kSignSums + verticalSum + 2;
}

// The orientations with a zero-coding table of their own, as BandType numbers them.
enum { kOrientationHL = 1, kOrientationHH = 3 };

typedef struct CodingTables {
  GLOBAL const uint8_t* signCoding;
  GLOBAL const uint8_t* llZeroCoding;  // Also for LH.
  GLOBAL const uint8_t* hlZeroCoding;
  GLOBAL const uint8_t* hhZeroCoding;
} CodingTables;

// The MQ table has a word for each state (T.800 Table C.2) and MPS sense, at 2 x state + sense:
// Qe, the sense, and the entries that follow an MPS and an LPS.
enum {
  kMqEntries = 94,
  kMqQeMask = 0x7FFF,
  kMqSenseShift = 15,
  kMqAfterMpsShift = 16,
  kMqAfterLpsShift = 23,
  kMqEntryMask = 0x7F
};

// The pass-count table has a byte for each number of passes in a packet: the length of its codeword
// (T.800 Table B.4) above the bits that it adds to the length field (B.10.7.1).
enum { kPassCountEntries = 165, kCodewordLengthShift = 3 };

// The codeword itself, which the table has no room for.
SHARED_FUNCTION uint32_t passCountCodeword(uint32_t passes) {
  if (passes < 3) return 2 * (passes - 1);
  if (passes < 6) return 0xC + passes - 3;
  return passes < 37 ? 0x1E0 + passes - 6 : 0xFF80 + passes - 37;
}

// As in codestream/layer_contribution.h.
enum { kOverlapBytes = 5, kFirstLblock = 3 };

END_DEVICE_NAMESPACE
