// The scalar coder's context modeling as tables (T.800 Annex D). The four samples of a stripe
// column share a state word, and whatever happens to one is an addition to the words around it.
#pragma once

#include <array>

#include "codestream/coding_contexts.h"
#include "cpu/tier1/codeblock.h"

namespace velzo::j2k::enc::cpu {

// Bits 12r to 12r + 11: the field of row r, a neighbourhood code under a SampleMode.
// Bits 54 to 59: a counter whose top bit rules out run-length coding.
// Bits 60 to 63: the rows' bits of the current plane that are still to be coded.
using ColumnState = uint64_t;

inline constexpr uint32_t kFieldBits = 12;
inline constexpr uint32_t kFieldMask = (1u << kFieldBits) - 1;
inline constexpr uint32_t kModeShift = 8;
inline constexpr uint32_t kNeighbourhoodMask = (1u << kModeShift) - 1;
inline constexpr uint32_t kCounterShift = 54;
inline constexpr uint32_t kRunShift = 59;
inline constexpr uint32_t kPendingShift = 60;

// A mode is one of the first six, plus those of the last three that apply.
enum SampleMode : uint32_t {
  kInsignificant = 0,
  kSignificant = 4,
  kAbsent = 8,
  kNewlySignificant = 9,  // Since this plane's significance propagation pass.
  kVisited = 10,          // Coded as insignificant earlier in this plane.
  kEndsRun = 12,          // Only its sign is still to be coded.

  kNegative = 1,  // Of a sample that is not yet significant.
  kRefined = 1,   // Of one that is.
  kPlaneBit = 2,
};

constexpr ColumnState inRow(uint32_t row, int64_t field) {
  return static_cast<uint64_t>(field) << (kFieldBits * row);
}
constexpr ColumnState inAllRows(uint32_t field) {
  return inRow(0, field) | inRow(1, field) | inRow(2, field) | inRow(3, field);
}
constexpr uint32_t fieldOf(ColumnState state, uint32_t row) {
  return state >> (kFieldBits * row) & kFieldMask;
}

// Before the signs are added. Only a full column starts just short of the counter's top bit.
constexpr ColumnState initialColumnState(uint32_t rows) {
  ColumnState state = uint64_t{35 - rows} << kCounterShift;
  for (uint32_t row = rows; row < kStripeRows; ++row) state |= inRow(row, kAbsent << kModeShift);
  return state;
}

// What a pass does with a sample.
struct SampleStep {
  uint8_t symbols[2];
  uint8_t symbolCount : 2;
  uint8_t update : 3;     // The kind of SampleUpdate.
  uint8_t increment : 2;  // For the neighbourhood code of the row below, before its lookup.
};

// What a sample's step adds to the state words.
struct SampleUpdate {
  ColumnState self;
  ColumnState horizontal;  // To the columns on either side.
  ColumnState vertical;    // Rows 0 and 3: to the same column of the adjoining stripe.
  ColumnState diagonal;    // Rows 0 and 3: to the columns on either side of that one.
};

struct ContextTables {
  std::array<SampleStep, kFieldMask + 1> entries;                // By field.
  std::array<std::array<SampleUpdate, kStripeRows>, 8> updates;  // By kind and row.
};

const ContextTables& contextTablesA(BandType band);  // Significance propagation.
const ContextTables& contextTablesB(BandType band);  // Cleanup.

// How the cleanup pass begins a column.
struct RunStep {
  ColumnState marks;
  uint8_t symbols[3];
  uint8_t symbolCount;  // 1 for a run of zeros, which finishes the column.
};

struct RefinementStep {
  std::array<ColumnState, kStripeRows> updates;
  uint8_t symbol;  // 0 for none.
};

// By the state's bits from kRunShift up.
extern const std::array<RunStep, 32> kRunTable;
// By 2 * mode, plus 1 with a significant neighbour.
extern const std::array<RefinementStep, 32> kRefinementTable;
// By the four rows' bits of a plane: what enters them into a state word.
extern const std::array<ColumnState, 16> kPlaneSpread;
// Moves bit i of a byte to bit 4i.
extern const std::array<uint32_t, 256> kNibbleSpreadTable;

}  // namespace velzo::j2k::enc::cpu
