/*
 * Codes blocks one after another, a column of four samples at a time. load() puts the signs into
 * states_ and slices the magnitudes by bit-plane into planeChunks_. From the highest plane down,
 * modelPlane() then turns states_ into symbols_, and the MqEncoder turns those into bytes_ for the
 * recorder. The passes of a plane share states_, so their order matters: the first to run mixes in
 * the plane's bits, and the later ones build on what it left. symbols_ and bytes_ are refilled
 * from their start for each plane.
 */
#include "cpu/tier1/ebcot_u32v2.h"

#include <cstring>

#include "cpu/tier1/distortion.h"

namespace velzo::j2k::enc::cpu {
namespace {

// A coefficient's absolute value in steps, as DistortionLevel takes it.
uint32_t absolute(int32_t coefficient, float) {
  // Negating after the cast keeps the most negative value defined: INT32_MIN gives 0x80000000.
  return coefficient < 0 ? -static_cast<uint32_t>(coefficient) : coefficient;
}
float absolute(float coefficient, float inverseStep) { return inSteps(coefficient, inverseStep); }

template <class Coefficient>
uint32_t sumErrorTerms(const CodeblockJob& job, const DistortionLevel& level) {
  const float inverseStep = 1.0f / job.band->quantization.stepSize;
  const Size size = job.block->area.size();
  uint32_t sum = 0;
  for (uint32_t y = 0; y < size.height; ++y) {
    const auto* row = static_cast<const Coefficient*>(job.coefficients) + y * job.stride;
    for (uint32_t x = 0; x < size.width; ++x) {
      sum += level.term(level.error(absolute(row[x], inverseStep)));
    }
  }
  return sum;
}

// Reads the job's coefficients again, since planeChunks_ holds no fractions. For a block that
// codes three planes, planesLeftOut is 3, 2, 1 and then 0.
uint32_t measureError(const BlockRecorder& recorder, uint32_t planesLeftOut) {
  if (!recorder.measuresDistortion()) return 0;
  const CodeblockJob& job = recorder.job();
  const DistortionLevel level(planesLeftOut);
  return job.band->reversible ? sumErrorTerms<int32_t>(job, level)
                              : sumErrorTerms<float>(job, level);
}

// Codes the rows of the column at `state` and tells its neighbours, `pitch` words being a stripe.
[[gnu::always_inline]] inline uint8_t* codeColumn(const ContextTables& tables, ColumnState* state,
                                                  ptrdiff_t pitch, uint8_t* symbols) {
  // The lookups use this copy throughout. What one row changes for the next travels in
  // `increment`, and the words in memory are updated once, at the end.
  const ColumnState before = *state;
  const SampleUpdate* updates[kStripeRows];
  uint32_t increment = 0;
#pragma GCC unroll 4
  for (uint32_t row = 0; row < kStripeRows; ++row) {
    const SampleStep step = tables.entries[fieldOf(before, row) + increment];
    // Copies the whole array whatever the count. The next copy overwrites the surplus, and
    // symbols_ has spare room for the last one.
    std::memcpy(symbols, step.symbols, sizeof(step.symbols));
    symbols += step.symbolCount;
    increment = step.increment;
    updates[row] = &tables.updates[step.update][row];
  }

  auto sum = [&](ColumnState SampleUpdate::*part) {
    return updates[0]->*part + updates[1]->*part + updates[2]->*part + updates[3]->*part;
  };
  auto add = [](ColumnState* column, ColumnState middle, ColumnState sides) {
    column[-1] += sides;
    column[0] += middle;
    column[1] += sides;
  };
  // Only row 0 touches the stripe above and only row 3 the one below, while all four rows count
  // for the columns to the left and right.
  add(state - pitch, updates[0]->vertical, updates[0]->diagonal);
  add(state, sum(&SampleUpdate::self), sum(&SampleUpdate::horizontal));
  add(state + pitch, updates[3]->vertical, updates[3]->diagonal);
  return symbols;
}

}  // namespace

void EBCOTu32v2::encode(std::span<const CodeblockJob> group) {
  for (const CodeblockJob& job : group) encode(job);
}

void EBCOTu32v2::encode(const CodeblockJob& job) {
  BlockRecorder recorder(job, job.band->reversible ? load<int32_t>(job) : load<float>(job));
  recorder.recordEmptyPoint(measureError(recorder, recorder.planesLeft()));

  // One encoder serves the whole block, so its contexts and registers carry over from plane to
  // plane.
  MqEncoder mq;
  while (recorder.planesLeft() > 0) {
    const uint32_t plane = recorder.planesLeft() - 1;
    // Writes from the front of bytes_ again, so recordPass() has to take the bytes before the next
    // plane. What is not yet final stays in mq.registers.
    const uint8_t* end = mq.codeSymbols({symbols_, modelPlane(job, plane)}, bytes_);
    recorder.recordPass({bytes_, end}, mq.registers, measureError(recorder, plane));
  }
  updateThresholds({&job, 1});
}

template <class Step>
void EBCOTu32v2::forEachColumn(Step step) {
  const Size size = size_;
  // Skips the border row above and one word on the left. With a width of 64 the first column is
  // word 66, the stripe's border word is 130 and the next stripe starts at 131, so word 130 is
  // also that stripe's left neighbour.
  ColumnState* state = states_ + size.width + 2;
  uint32_t column = 0;
  for (uint32_t y = 0; y < size.height; y += kStripeRows, ++state) {
    for (uint32_t x = 0; x < size.width; ++x) step(state++, column++);
  }
}

// Returns the OR of the magnitudes.
template <class Coefficient>
uint32_t EBCOTu32v2::load(const CodeblockJob& job) {
  size_ = job.block->area.size();
  // Clears what the last block left, borders included. A block of 64 by 64 takes (16 + 2) * 65 + 1
  // = 1171 words, the last being the lower right neighbour of its last column.
  std::fill_n(states_, (ceilDiv(size_.height, kStripeRows) + 2) * (size_.width + 1) + 1, 0);

  const float inverseStep = 1.0f / job.band->quantization.stepSize;
  uint32_t magnitudeBits = 0;
  forEachColumn([&](ColumnState* state, uint32_t column) {
    const uint32_t y = column / size_.width * kStripeRows;
    // A block 30 rows high has only 2 rows in its last stripe.
    const uint32_t rows = std::min(kStripeRows, size_.height - y);
    const auto* top =
        static_cast<const Coefficient*>(job.coefficients) + y * job.stride + column % size_.width;

    *state = initialColumnState(rows);
    for (auto& chunk : planeChunks_) chunk[column] = 0;
    for (uint32_t row = 0; row < rows; ++row) {
      const Coefficient coefficient = top[row * job.stride];
      *state |= inRow(row, (coefficient < 0) * kNegative << kModeShift);
      auto magnitude = static_cast<uint32_t>(absolute(coefficient, inverseStep));
      magnitudeBits |= magnitude;
      for (auto& chunk : planeChunks_) {
        // A magnitude of 0x105 in row 2 adds 0x101 << 2 = 0x404 to chunk 0 and 1 << 2 = 4 to chunk
        // 1.
        chunk[column] |= kNibbleSpreadTable[magnitude & 0xFF] << row;
        magnitude >>= kChunkPlanes;
      }
    }
  });
  return magnitudeBits;
}

ColumnState EBCOTu32v2::planeBits(uint32_t column, uint32_t plane) const {
  const uint32_t chunk = planeChunks_[plane / kChunkPlanes][column];
  return kPlaneSpread[chunk >> (kStripeRows * (plane % kChunkPlanes)) & 0xF];
}

uint8_t* EBCOTu32v2::modelPlane(const CodeblockJob& job, uint32_t plane) {
  const BandType band = job.band->orientation;
  uint8_t* symbols = symbols_;
  // On the highest plane no sample is significant yet, so the first two passes would have nothing
  // to code. The plane's bits, which propagateSignificance() mixes in otherwise, must still reach
  // the states before cleanUp().
  if (plane + 1 == job.block->bitPlanes) {
    forEachColumn([&](ColumnState* state, uint32_t column) { *state ^= planeBits(column, plane); });
  } else {
    symbols = refine(propagateSignificance(contextTablesA(band), plane, symbols));
  }
  return cleanUp(contextTablesB(band), symbols);
}

uint8_t* EBCOTu32v2::propagateSignificance(const ContextTables& tables, uint32_t plane,
                                           uint8_t* symbols) {
  constexpr ColumnState kAllSignificant = inAllRows(kSignificant << kModeShift);
  const uint32_t pitch = size_.width + 1;
  forEachColumn([&](ColumnState* state, uint32_t column) {
    // Comes before the returns, because the later passes need the plane's bits in skipped columns
    // too.
    const ColumnState word = *state ^= planeBits(column, plane);
    if ((word & inAllRows(kNeighbourhoodMask)) == 0) return;
    // The bit of kAbsent is the one above that of kSignificant.
    if (((word | word >> 1) & kAllSignificant) == kAllSignificant) return;
    symbols = codeColumn(tables, state, pitch, symbols);
  });
  return symbols;
}

uint8_t* EBCOTu32v2::refine(uint8_t* symbols) {
  forEachColumn([&](ColumnState* state, uint32_t) {
    const ColumnState before = *state;
    if ((before & inAllRows(kSignificant << kModeShift)) == 0) return;
    ColumnState after = before;
#pragma GCC unroll 4
    for (uint32_t row = 0; row < kStripeRows; ++row) {
      const uint32_t field = fieldOf(before, row);
      const RefinementStep& step =
          kRefinementTable[2 * (field >> kModeShift) + ((field & kNeighbourhoodMask) != 0)];
      *symbols = step.symbol;
      // A symbol of 0 means none: it is stored, but the end does not move and the next store
      // replaces it.
      symbols += step.symbol != 0;
      after += step.updates[row];
    }
    *state = after;
  });
  return symbols;
}

uint8_t* EBCOTu32v2::cleanUp(const ContextTables& tables, uint8_t* symbols) {
  const uint32_t pitch = size_.width + 1;
  forEachColumn([&](ColumnState* state, uint32_t) {
    const RunStep& run = kRunTable[*state >> kRunShift];
    std::memcpy(symbols, run.symbols, sizeof(run.symbols));
    symbols += run.symbolCount;
    // A lone symbol says that the run covers the whole column, which is then finished.
    if (run.symbolCount == 1) return;
    *state += run.marks;
    // The marks must be in the state by now, since codeColumn() copies the column's word first.
    symbols = codeColumn(tables, state, pitch, symbols);
  });
  return symbols;
}

}  // namespace velzo::j2k::enc::cpu
