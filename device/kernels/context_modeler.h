// The three coding passes of T.800 Annex D, with a work-group for each code-block.
//
// The standard visits samples one after another, but what a sample sees of its neighbours follows
// from two facts about each: which pass makes it significant, and whether it comes earlier in the
// scan. Once it is known whom significance propagation reaches, every stripe column can therefore
// count its decisions, learn from a prefix sum where they go, and write them on its own.
#pragma once

#include "device/kernels/block_samples.h"
#include "device/kernels/coding_formats.h"
#include "device/kernels/group_scan.h"

BEGIN_DEVICE_NAMESPACE

enum {
  kStripeRows = 4,
  kMaxStripeColumns = 1024,
  kPlanesPerLoad = 8,

  // A set of rows of a stripe column has a bit for each, between those of the stripes around it.
  kRowAbove = 1 << 0,
  kFirstRow = 1 << 1,
  kOwnRows = 15 << 1,
  kRowBelow = 1 << 5,

  // A column's state is four such sets, a byte each.
  kSignificantRows = 0,  // Before this bit-plane.
  kPropagatedRows = 8,   // Made significant by this plane's significance propagation.
  kOneRows = 16,         // With a 1 in this plane.
  kNegativeRows = 24,
  kEverySet = 0x01010101,

  // The decisions of the three passes are counted in one word.
  kPassCountBits = 16
};

// What only the column itself reads.
typedef struct ColumnNotes {
  uint32_t planes;  // kPlanesPerLoad of them, four bits each.
  uint8_t reached;  // The rows that have yet to be published as propagated.
  uint8_t refined;
} ColumnNotes;

// The first two have an element for every four samples of the nominal code-block.
typedef struct ModelerMemory {
  LOCAL uint32_t* states;
  LOCAL ColumnNotes* notes;
  LOCAL uint64_t* scan;  // GROUP_SCAN_WORDS
  LOCAL uint32_t* lastGrowingRound;
} ModelerMemory;

// Stripe columns are numbered in scan order, with each stripe padded to a power of two.
typedef struct ContextModeler {
  BlockSamples samples;
  ModelerMemory memory;
  uint32_t pitchLog2;
  uint32_t columnCount;
  GLOBAL const uint8_t* zeroCoding;
  GLOBAL const uint8_t* signCoding;
} ContextModeler;

// The states of a column and of those beside it, each with the rows above and below.
typedef struct Surroundings {
  uint32_t left;
  uint32_t own;
  uint32_t right;
} Surroundings;

// The significant rows as one pass finds them when it comes to each sample of a column.
typedef struct PassView {
  uint32_t left;
  uint32_t right;
  uint32_t upwards;  // Of the column itself, seen from below.
  uint32_t downwards;
} PassView;

// The rows that each pass codes in a column.
typedef struct ColumnPlan {
  Surroundings around;
  uint32_t propagation;
  uint32_t refinement;
  uint32_t cleanup;
  bool runLength;
} ColumnPlan;

DEVICE_FUNCTION uint32_t rowsIn(uint32_t state, uint32_t set) { return state >> set & 0xFF; }

DEVICE_FUNCTION uint32_t columnX(const ContextModeler* modeler, uint32_t column) {
  return column & ((1u << modeler->pitchLog2) - 1);
}

DEVICE_FUNCTION uint32_t columnY(const ContextModeler* modeler, uint32_t column) {
  return (column >> modeler->pitchLog2) * kStripeRows;
}

DEVICE_FUNCTION uint32_t rowCountOf(const ContextModeler* modeler, uint32_t column) {
  if (columnX(modeler, column) >= modeler->samples.width) return 0;
  return min(modeler->samples.height - columnY(modeler, column), (uint32_t)kStripeRows);
}

DEVICE_FUNCTION uint32_t extendedState(const ContextModeler* modeler, uint32_t column) {
  LOCAL const uint32_t* states = modeler->memory.states;
  const uint32_t pitch = 1u << modeler->pitchLog2;
  const uint32_t above = column >= pitch ? states[column - pitch] : 0;
  const uint32_t below = column + pitch < modeler->columnCount ? states[column + pitch] : 0;
  return states[column] | (above >> kStripeRows & kRowAbove * kEverySet) |
         (below << kStripeRows & kRowBelow * kEverySet);
}

DEVICE_FUNCTION Surroundings surroundingsOf(const ContextModeler* modeler, uint32_t column) {
  const uint32_t x = columnX(modeler, column);
  const Surroundings around = {
      x > 0 ? extendedState(modeler, column - 1) : 0, extendedState(modeler, column),
      x + 1 < modeler->samples.width ? extendedState(modeler, column + 1) : 0};
  return around;
}

DEVICE_FUNCTION uint32_t significantIn(uint32_t state, uint32_t newSet) {
  return rowsIn(state, kSignificantRows) | rowsIn(state, newSet);
}

// Samples earlier in the scan count if they are in one set, later ones if they are in the other.
DEVICE_FUNCTION PassView passView(Surroundings around, uint32_t earlierSet, uint32_t laterSet) {
  const PassView view = {
      (significantIn(around.left, earlierSet) & ~(uint32_t)kRowBelow) |
          significantIn(around.left, laterSet),
      (significantIn(around.right, earlierSet) & kRowAbove) | significantIn(around.right, laterSet),
      significantIn(around.own, earlierSet), significantIn(around.own, laterSet)};
  return view;
}

DEVICE_FUNCTION PassView propagationView(Surroundings around) {
  return passView(around, kPropagatedRows, kSignificantRows);
}

DEVICE_FUNCTION PassView refinementView(Surroundings around) {
  return passView(around, kPropagatedRows, kPropagatedRows);
}

DEVICE_FUNCTION PassView cleanupView(Surroundings around) {
  return passView(around, kOneRows, kPropagatedRows);
}

DEVICE_FUNCTION uint32_t rowsWithNeighbour(PassView view) {
  const uint32_t sides = view.left | view.right;
  return (sides | (sides | view.upwards) << 1 | (sides | view.downwards) >> 1) & kOwnRows;
}

// Returns the rows of negative samples.
DEVICE_FUNCTION uint32_t loadPlanes(const ContextModeler* modeler, uint32_t column,
                                    uint32_t lowestPlane) {
  const uint32_t x = columnX(modeler, column);
  const uint32_t y = columnY(modeler, column);
  const uint32_t rowCount = rowCountOf(modeler, column);
  uint32_t planes = 0;
  uint32_t negative = 0;
  for (uint32_t row = 0; row < rowCount; ++row) {
    const uint32_t sample = sampleAt(&modeler->samples, x, y + row);
    // Moves bit i to bit 4i.
    uint32_t bits = magnitudeOf(&modeler->samples, sample) >> lowestPlane & 0xFF;
    bits = (bits | bits << 12) & 0x000F000F;
    bits = (bits | bits << 6) & 0x03030303;
    bits = (bits | bits << 3) & 0x11111111;
    planes |= bits << row;
    negative |= signOf(sample) * kFirstRow << row;
  }
  modeler->memory.notes[column].planes = planes;
  return negative;
}

DEVICE_FUNCTION void beginPlane(const ContextModeler* modeler, uint32_t plane, bool isTop) {
  const uint32_t place = plane % kPlanesPerLoad;
  const bool mustLoad = isTop || place == kPlanesPerLoad - 1;
  for (uint32_t column = localIndex(); column < modeler->columnCount; column += groupSize()) {
    LOCAL ColumnNotes* notes = &modeler->memory.notes[column];
    const uint32_t previous = isTop ? 0 : modeler->memory.states[column];
    const uint32_t negative =
        mustLoad ? loadPlanes(modeler, column, plane - place) : rowsIn(previous, kNegativeRows);
    const uint32_t ones = (notes->planes >> place * kStripeRows) * kFirstRow & kOwnRows;
    notes->reached = 0;
    notes->refined = (uint8_t)rowsIn(previous, kSignificantRows);
    modeler->memory.states[column] = significantIn(previous, kOneRows) << kSignificantRows |
                                     ones << kOneRows | negative << kNegativeRows;
  }
  groupBarrier();
}

// The rows that become significant by propagation, given what the other columns have published.
DEVICE_FUNCTION uint32_t newlyReachedRows(const ContextModeler* modeler, uint32_t column) {
  const uint32_t state = modeler->memory.states[column];
  const uint32_t waiting = rowsIn(state, kOneRows) & ~significantIn(state, kPropagatedRows);
  if (waiting == 0) return 0;
  uint32_t reached = waiting & rowsWithNeighbour(propagationView(surroundingsOf(modeler, column)));
  UNROLL
  for (uint32_t row = 1; row < kStripeRows; ++row) reached |= waiting & reached << 1;
  return reached;
}

// Spreads significance a column a round, until a round reaches nobody. Rounds are numbered through
// all planes, which saves resetting the flag; returns the number of the last.
DEVICE_FUNCTION uint32_t propagateSignificance(const ContextModeler* modeler, uint32_t round) {
  const ModelerMemory memory = modeler->memory;
  bool growing;
  do {
    ++round;
    uint32_t anyReached = 0;
    for (uint32_t column = localIndex(); column < modeler->columnCount; column += groupSize()) {
      const uint32_t reached = newlyReachedRows(modeler, column);
      memory.notes[column].reached = (uint8_t)reached;
      anyReached |= reached;
    }
    if (anyReached != 0) atomicMax(memory.lastGrowingRound, round);
    groupBarrier();

    growing = *memory.lastGrowingRound == round;
    for (uint32_t column = localIndex(); column < modeler->columnCount; column += groupSize()) {
      memory.states[column] |= (uint32_t)memory.notes[column].reached << kPropagatedRows;
    }
    groupBarrier();
  } while (growing);
  return round;
}

DEVICE_FUNCTION ColumnPlan planColumn(const ContextModeler* modeler, uint32_t column) {
  const uint32_t present = ((1u << rowCountOf(modeler, column)) - 1) * kFirstRow;
  ColumnPlan plan;
  plan.around = surroundingsOf(modeler, column);
  plan.refinement = present & rowsIn(plan.around.own, kSignificantRows);
  plan.propagation = present & ~plan.refinement & rowsWithNeighbour(propagationView(plan.around));
  plan.cleanup = present & ~plan.refinement & ~plan.propagation;

  // T.800 D.3.4 judges the column before any of its own samples is coded.
  PassView view = cleanupView(plan.around);
  view.upwards &= kRowAbove;
  plan.runLength = plan.cleanup == kOwnRows && rowsWithNeighbour(view) == 0;
  return plan;
}

DEVICE_FUNCTION uint32_t ownOnes(const ColumnPlan* plan) {
  return rowsIn(plan->around.own, kOneRows) & kOwnRows;
}

// Counted from the stripe's first row. The set must not be empty.
DEVICE_FUNCTION uint32_t firstRowOf(uint32_t rows) { return popCount(~rows & (rows - 1)) - 1; }

DEVICE_FUNCTION uint64_t packPassCounts(uint64_t propagation, uint64_t refinement,
                                        uint64_t cleanup) {
  return propagation | refinement << kPassCountBits | cleanup << 2 * kPassCountBits;
}

DEVICE_FUNCTION uint32_t passCountIn(uint64_t counts, uint32_t pass) {
  return (uint32_t)(counts >> pass * kPassCountBits) & ((1u << kPassCountBits) - 1);
}

DEVICE_FUNCTION uint64_t countDecisions(const ColumnPlan* plan) {
  const uint32_t ones = ownOnes(plan);
  uint32_t cleanup = popCount(plan->cleanup) + popCount(plan->cleanup & ones);
  // Three decisions stand for those of the rows up to the first 1.
  if (plan->runLength) cleanup = ones == 0 ? 1 : cleanup + 3 - (firstRowOf(ones) + 1);
  return packPassCounts(popCount(plan->propagation) + popCount(plan->propagation & ones),
                        popCount(plan->refinement), cleanup);
}

DEVICE_FUNCTION uint32_t bitIf(uint32_t rows, uint32_t row, uint32_t bit) {
  return rows & row ? bit : 0;
}

DEVICE_FUNCTION uint32_t neighbourhoodOf(PassView view, uint32_t row, uint32_t ones) {
  const uint32_t above = row >> 1;
  const uint32_t below = row << 1;
  return bitIf(view.left, above, kUpperLeftBit) | bitIf(view.upwards, above, kAboveBit) |
         bitIf(view.right, above, kUpperRightBit) | bitIf(view.left, row, kLeftBit) |
         bitIf(ones, row, kDecisionBit) | bitIf(view.right, row, kRightBit) |
         bitIf(view.left, below, kLowerLeftBit) | bitIf(view.downwards, below, kBelowBit) |
         bitIf(view.right, below, kLowerRightBit);
}

DEVICE_FUNCTION int32_t signContribution(uint32_t significant, uint32_t state, uint32_t row) {
  if ((significant & row) == 0) return 0;
  return rowsIn(state, kNegativeRows) & row ? -1 : 1;
}

DEVICE_FUNCTION uint8_t signDecision(const ContextModeler* modeler, Surroundings around,
                                     PassView view, uint32_t row) {
  const int32_t horizontal = signContribution(view.left, around.left, row) +
                             signContribution(view.right, around.right, row);
  const int32_t vertical = signContribution(view.upwards, around.own, row >> 1) +
                           signContribution(view.downwards, around.own, row << 1);
  return (uint8_t)(modeler->signCoding[signCodingIndex(horizontal, vertical)] ^
                   bitIf(rowsIn(around.own, kNegativeRows), row, 1));
}

// Like the other writers, returns where the pass goes on.
DEVICE_FUNCTION GLOBAL uint8_t* writeSignificance(const ContextModeler* modeler,
                                                  const ColumnPlan* plan, PassView view,
                                                  uint32_t rows, GLOBAL uint8_t* output) {
  const uint32_t ones = ownOnes(plan);
  for (; rows != 0; rows &= rows - 1) {
    const uint32_t row = rows & (0 - rows);
    *output++ = modeler->zeroCoding[neighbourhoodOf(view, row, ones)];
    if (ones & row) *output++ = signDecision(modeler, plan->around, view, row);
  }
  return output;
}

DEVICE_FUNCTION GLOBAL uint8_t* writeRefinement(const ContextModeler* modeler,
                                                const ColumnPlan* plan, uint32_t refined,
                                                GLOBAL uint8_t* output) {
  const PassView view = refinementView(plan->around);
  for (uint32_t rows = plan->refinement; rows != 0; rows &= rows - 1) {
    const uint32_t row = rows & (0 - rows);
    *output++ = modeler->zeroCoding[neighbourhoodOf(view, row, ownOnes(plan)) | kSignificantBit |
                                    bitIf(refined, row, kRefinedBit)];
  }
  return output;
}

DEVICE_FUNCTION GLOBAL uint8_t* writeCleanup(const ContextModeler* modeler, const ColumnPlan* plan,
                                             GLOBAL uint8_t* output) {
  const PassView view = cleanupView(plan->around);
  uint32_t rows = plan->cleanup;
  if (plan->runLength) {
    const uint32_t ones = ownOnes(plan);
    *output++ = (uint8_t)(kRunLengthLabel << kLabelShift | (ones != 0));
    if (ones == 0) return output;

    const uint32_t run = firstRowOf(ones);
    *output++ = (uint8_t)(kUniformLabel << kLabelShift | run >> 1);
    *output++ = (uint8_t)(kUniformLabel << kLabelShift | (run & 1));
    *output++ = signDecision(modeler, plan->around, view, kFirstRow << run);
    rows &= kOwnRows << (run + 1);
  }
  return writeSignificance(modeler, plan, view, rows, output);
}

// Returns where the next plane's decisions go.
DEVICE_FUNCTION GLOBAL uint8_t* writePlane(const ContextModeler* modeler, GLOBAL uint8_t* output) {
  const Share share = shareOf(modeler->columnCount);
  uint64_t counts = 0;
  for (uint32_t column = share.begin; column < share.end; ++column) {
    const ColumnPlan plan = planColumn(modeler, column);
    counts += countDecisions(&plan);
  }
  const GroupSums sums = groupScan(modeler->memory.scan, counts);

  GLOBAL uint8_t* refinementStart = output + passCountIn(sums.total, 0);
  GLOBAL uint8_t* cleanupStart = refinementStart + passCountIn(sums.total, 1);
  GLOBAL uint8_t* end = cleanupStart + passCountIn(sums.total, 2);
  GLOBAL uint8_t* propagation = output + passCountIn(sums.before, 0);
  GLOBAL uint8_t* refinement = refinementStart + passCountIn(sums.before, 1);
  GLOBAL uint8_t* cleanup = cleanupStart + passCountIn(sums.before, 2);
  for (uint32_t column = share.begin; column < share.end; ++column) {
    const ColumnPlan plan = planColumn(modeler, column);
    propagation = writeSignificance(modeler, &plan, propagationView(plan.around), plan.propagation,
                                    propagation);
    refinement = writeRefinement(modeler, &plan, modeler->memory.notes[column].refined, refinement);
    cleanup = writeCleanup(modeler, &plan, cleanup);
  }
  if (localIndex() == 0) *end = kEndOfPlaneMark;
  groupBarrier();
  return end + 1;
}

DEVICE_FUNCTION GLOBAL const uint8_t* zeroCodingTable(CodingTables tables, uint32_t orientation) {
  if (orientation == kOrientationHL) return tables.hlZeroCoding;
  return orientation == kOrientationHH ? tables.hhZeroCoding : tables.llZeroCoding;
}

// A work-group of any shape for each code-block.
DEVICE_FUNCTION void modelContexts(GLOBAL const uint8_t* coefficients, GLOBAL uint8_t* output,
                                   GLOBAL const DeviceBand* bands, GLOBAL const Codeblock* blocks,
                                   uint32_t count, CodingTables tables, ModelerMemory memory) {
  const bool hasBlock = groupIndex() < count;
  GLOBAL const Codeblock* block = &blocks[hasBlock ? groupIndex() : 0];
  GLOBAL const DeviceBand* band = &bands[block->band];

  ContextModeler modeler;
  modeler.samples = samplesOf(coefficients, block, band, block->reversible != 0);
  modeler.memory = memory;
  modeler.pitchLog2 = 32 - leadingZeros(modeler.samples.width - 1);
  modeler.columnCount = (modeler.samples.height + kStripeRows - 1) / kStripeRows
                        << modeler.pitchLog2;
  modeler.zeroCoding = zeroCodingTable(tables, band->orientation);
  modeler.signCoding = tables.signCoding;

  if (localIndex() == 0) *memory.lastGrowingRound = 0;
  uint32_t round = 0;
  GLOBAL uint8_t* decisions = output + block->contextOffset;
  const uint32_t planeCount = hasBlock ? block->truncationCount - 1u : 0;
  for (uint32_t done = 0; done < planeCount; ++done) {
    beginPlane(&modeler, planeCount - 1 - done, done == 0);
    round = propagateSignificance(&modeler, round);
    decisions = writePlane(&modeler, decisions);
  }
}

END_DEVICE_NAMESPACE
