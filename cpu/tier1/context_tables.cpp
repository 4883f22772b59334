/*
 * Computes the coder's lookup tables at compile time, so that coding a sample comes down to
 * lookups and additions to state words. The rules of a pass say what happens to each mode, and
 * `buildContextTables` combines them with the neighbourhood codes and rows into symbols and state
 * changes. Run-length and refinement steps are tabulated from small indices instead. Because
 * changes are added and not assigned, an update is right only for a field that holds the mode it
 * starts from.
 */
#include "cpu/tier1/context_tables.h"

#include <bit>

#include "common/tabulate.h"

namespace velzo::j2k::enc::cpu {
namespace {

// A neighbourhood code is V + 7 H + 49 D. D counts the significant diagonal neighbours; V and H
// sum over the vertical and the horizontal ones 2 for a positive and 3 for a negative one.
constexpr uint32_t kHorizontalWeight = 7;
constexpr uint32_t kDiagonalWeight = 49;
// V and H reach 6 and D reaches 4, so the largest code is 6 + 42 + 196 = 244, which fits the 8
// bits below the mode.
constexpr uint32_t kNeighbourhoodCodes = 5 * kDiagonalWeight;
constexpr int kNeighbourCount[7] = {0, 0, 1, 1, 2, 2, 2};
// Indexed by a digit sum: 4 is two positive neighbours, 5 one of each sign, which cancel, and 6
// two negative ones. A sum of 1 cannot occur.
constexpr int kSignSum[7] = {0, 0, 1, -1, 2, 0, -2};

constexpr uint8_t digitOf(uint32_t negative) { return static_cast<uint8_t>(2 + negative); }

// A full column's counter starts at 31, so the first significant sample in or around it sets the
// top bit. The 18 samples there bring it to 49 at most, so it does not carry into the pending
// bits.
constexpr ColumnState kCounted = uint64_t{1} << kCounterShift;

constexpr ColumnState pendingBit(uint32_t row) { return uint64_t{1} << (kPendingShift + row); }

// The difference may be negative and wraps modulo 2^64. As the field holds `from`, the sum leaves
// exactly `to` there and no borrow in the rows above.
constexpr ColumnState modeChange(uint32_t row, uint32_t from, uint32_t to) {
  return inRow(row, (int64_t{to} - from) * (1 << kModeShift));
}

constexpr ColumnState inAdjoiningRows(uint32_t row, uint32_t field) {
  return (row > 0 ? inRow(row - 1, field) : 0) + (row < 3 ? inRow(row + 1, field) : 0);
}

// What a pass does with the samples of one mode.
struct Rule {
  uint32_t from;
  uint32_t to;
  bool codesBit;
  bool codesSign;  // And so makes the sample significant.
};

// Visited samples get a mode of their own so that the cleanup pass does not code them again. A
// sample that becomes significant drops its sign from the mode, since the digits added to its
// neighbours carry it from then on.
constexpr Rule kPropagationRules[] = {
    {kInsignificant, kVisited, true, false},
    {kNegative, kVisited + kNegative, true, false},
    {kPlaneBit, kNewlySignificant, true, true},
    {kPlaneBit + kNegative, kNewlySignificant, true, true},
};

// Seven of these rules change the mode. With kind 0 they use up the eight kinds that the 3-bit
// `update` and the `updates` array can hold.
constexpr Rule kCleanupRules[] = {
    {kInsignificant, kInsignificant, true, false},
    {kNegative, kNegative, true, false},
    {kPlaneBit, kSignificant, true, true},
    {kPlaneBit + kNegative, kSignificant, true, true},
    {kNewlySignificant, kSignificant, false, false},
    {kVisited, kInsignificant, false, false},
    {kVisited + kNegative, kNegative, false, false},
    {kEndsRun, kSignificant, false, true},
    {kEndsRun + kNegative, kSignificant, false, true},
};

constexpr SampleUpdate sampleUpdate(const Rule& rule, uint32_t row) {
  SampleUpdate update{.self = modeChange(row, rule.from, rule.to)};
  if (!rule.codesSign) return update;

  const uint32_t digit = digitOf(rule.from & kNegative);
  // Subtracting the pending bit needs it to be set. It is, because only samples with a bit in this
  // plane code a sign, and `planeSpread` sets both bits together.
  update.self += inAdjoiningRows(row, digit) + kCounted - pendingBit(row);
  update.horizontal =
      inRow(row, kHorizontalWeight * digit) + inAdjoiningRows(row, kDiagonalWeight) + kCounted;
  // Row 0 touches row 3 of the stripe above and row 3 touches row 0 of the stripe below, hence 3 -
  // row. Rows 1 and 2 have no neighbours outside their stripe.
  if (row == 0 || row == 3) {
    update.vertical = inRow(3 - row, digit) + kCounted;
    update.diagonal = inRow(3 - row, kDiagonalWeight) + kCounted;
  }
  return update;
}

constexpr SampleStep sampleStep(const Rule& rule, uint32_t code, BandType band) {
  // Code 72 = 2 + 7 * 3 + 49 * 1 splits into a positive vertical, a negative horizontal and one
  // diagonal neighbour.
  const uint32_t vertical = code % kHorizontalWeight;
  const uint32_t horizontal = code % kDiagonalWeight / kHorizontalWeight;
  const uint32_t negative = rule.from & kNegative;

  SampleStep step{};
  if (rule.codesBit) {
    const uint8_t context = zeroCodingContext(
        kNeighbourCount[horizontal], kNeighbourCount[vertical], code / kDiagonalWeight, band);
    step.symbols[step.symbolCount++] = codingSymbol(context, rule.codesSign);
  }
  if (rule.codesSign) {
    const SignCoding sign = signCodingContext(kSignSum[horizontal], kSignSum[vertical]);
    step.symbols[step.symbolCount++] = codingSymbol(sign.context, negative ^ sign.inverted);
    step.increment = digitOf(negative);
  }
  return step;
}

// Samples whose neighbourhood code is below `firstCode` are passed over. Kind 0 changes nothing.
constexpr ContextTables buildContextTables(std::span<const Rule> rules, uint32_t firstCode,
                                           BandType band) {
  // Entries that no rule fills stay zero: no symbols and kind 0, so the pass leaves such samples
  // alone.
  ContextTables tables{};
  uint8_t kinds = 0;
  for (const Rule& rule : rules) {
    const uint8_t kind = rule.from == rule.to ? 0 : ++kinds;
    for (uint32_t row = 0; row < kStripeRows; ++row) {
      tables.updates[kind][row] = sampleUpdate(rule, row);
    }
    for (uint32_t code = firstCode; code < kNeighbourhoodCodes; ++code) {
      SampleStep step = sampleStep(rule, code, band);
      step.update = kind;
      tables.entries[rule.from << kModeShift | code] = step;
    }
  }
  return tables;
}

// Starting at code 1 leaves out samples without a significant neighbour, which wait for the
// cleanup pass.
template <BandType kBand>
constexpr ContextTables kTablesA = buildContextTables(kPropagationRules, 1, kBand);
template <BandType kBand>
constexpr ContextTables kTablesB = buildContextTables(kCleanupRules, 0, kBand);

// Bit 0 of the index is the counter's top bit, which gives an empty step, and bits 1 to 4 are the
// pending rows. Index 8 has row 2 as its first pending one: it codes 1 and then the position as 1
// and 0, marks rows 0 and 1 visited and lets row 2 end the run.
constexpr RunStep runStep(uint32_t index) {
  const uint32_t bits = index >> 1;
  if (index & 1) return {};
  if (bits == 0) return {0, {codingSymbol(kRunLengthContext, 0)}, 1};

  const uint32_t first = std::countr_zero(bits);
  RunStep step{modeChange(first, kPlaneBit, kEndsRun),
               {codingSymbol(kRunLengthContext, 1), codingSymbol(kUniformContext, first >> 1),
                codingSymbol(kUniformContext, first & 1)},
               3};
  for (uint32_t row = 0; row < first; ++row) {
    step.marks += modeChange(row, kInsignificant, kVisited);
  }
  return step;
}

constexpr RefinementStep refinementStep(uint32_t index) {
  const uint32_t mode = index >> 1;
  // Only modes 4 to 7 are refined. Newly significant samples have mode 9 and so wait until the
  // next plane.
  if ((mode & ~(kRefined | kPlaneBit)) != kSignificant) return {};

  const bool bit = mode & kPlaneBit;
  RefinementStep step{.symbol = codingSymbol(refinementContext(mode & kRefined, index & 1), bit)};
  for (uint32_t row = 0; row < kStripeRows; ++row) {
    step.updates[row] = modeChange(row, mode, kSignificant + kRefined) - bit * pendingBit(row);
  }
  return step;
}

// For bits 0101, rows 0 and 2 get their plane bits at 9 and 33 and their pending bits at 60 and
// 62.
constexpr ColumnState planeSpread(uint32_t bits) {
  ColumnState spread = 0;
  for (uint32_t row = 0; row < kStripeRows; ++row) {
    if (bits >> row & 1) spread |= inRow(row, kPlaneBit << kModeShift) | pendingBit(row);
  }
  return spread;
}

constexpr uint32_t nibbleSpread(uint32_t byte) {
  uint32_t spread = 0;
  for (uint32_t bit = 0; bit < 8; ++bit) spread |= (byte >> bit & 1) << (4 * bit);
  return spread;
}

}  // namespace

// LL and LH bands have the same contexts.
const ContextTables& contextTablesA(BandType band) {
  if (band == BandType::HL) return kTablesA<BandType::HL>;
  return band == BandType::HH ? kTablesA<BandType::HH> : kTablesA<BandType::LL>;
}

const ContextTables& contextTablesB(BandType band) {
  if (band == BandType::HL) return kTablesB<BandType::HL>;
  return band == BandType::HH ? kTablesB<BandType::HH> : kTablesB<BandType::LL>;
}

// The `extern` declarations in the header give these tables external linkage, which `constexpr`
// alone would not.
constexpr std::array<RunStep, 32> kRunTable = tabulate<RunStep, 32>(runStep);
constexpr std::array<RefinementStep, 32> kRefinementTable =
    tabulate<RefinementStep, 32>(refinementStep);
constexpr std::array<ColumnState, 16> kPlaneSpread = tabulate<ColumnState, 16>(planeSpread);
constexpr std::array<uint32_t, 256> kNibbleSpreadTable = tabulate<uint32_t, 256>(nibbleSpread);

}  // namespace velzo::j2k::enc::cpu
