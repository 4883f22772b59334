// One level of the forward wavelet transform (T.800 F.4), with the CPU's results bit for bit.
//
// A work-group walks down a window of columns. Each work-item lifts two of them with its state in
// registers; every pair of rows that this finishes goes through local memory to be lifted across,
// and from there straight into the four bands. The edges are mirrored as the input is read.
//
// Coefficients travel as 32-bit words. `reversible` is a constant at each entry point, so only one
// filter remains in a kernel.
#pragma once

#include "device/kernels/prelude.h"

BEGIN_DEVICE_NAMESPACE

enum {
  kWaveletGroupSize = 128,
  kWaveletColumnsPerItem = 2,
  kWaveletWindow = kWaveletColumnsPerItem * kWaveletGroupSize,
  kWaveletBands = 4
};

// The positions to finish along one direction.
typedef struct WaveletAxis {
  uint32_t length;  // Of the whole level.
  uint32_t first;
  uint32_t count;
  uint32_t startsOdd;  // 1 if the first is a high-pass position.
} WaveletAxis;

typedef struct WaveletPlane {
  uint64_t offset;  // In bytes.
  uint32_t pitch;   // In coefficients.
} WaveletPlane;

typedef struct FDWTParams {
  WaveletAxis columns;
  WaveletAxis rows;
  WaveletPlane input;                   // Addresses the first row to finish.
  WaveletPlane outputs[kWaveletBands];  // LL, HL, LH, HH.
  uint32_t rowPairsPerGroup;
} FDWTParams;

// How far lifting looks beyond the positions that it finishes.
SHARED_FUNCTION uint32_t waveletMargin(bool reversible) { return reversible ? 2 : 4; }

SHARED_FUNCTION uint32_t waveletColumnPairsPerGroup(bool reversible) {
  return kWaveletWindow / 2 - waveletMargin(reversible);
}

// Pairs begin at even coordinates, so the first and the last may each lack a member.
SHARED_FUNCTION uint32_t waveletPairCount(const WaveletAxis* axis) {
  return (uint32_t)(((uint64_t)axis->count + axis->startsOdd + 1) / 2);
}

#if defined(VELZO_DEVICE_CODE)

// Two sets of a low-pass and a high-pass row. They take turns, which saves a second barrier.
typedef struct WaveletRows {
  uint32_t words[2][2][kWaveletWindow];
} WaveletRows;

typedef struct WaveletPair {
  uint32_t low;
  uint32_t high;
} WaveletPair;

// What lifting carries from one pair of samples to the next. The 5/3 filter needs the first two.
typedef struct Lifting {
  uint32_t even;
  uint32_t firstHigh;
  uint32_t firstLow;
  uint32_t secondHigh;
} Lifting;

// T.800 Table F.4.
CONSTANT_VALUE float kLiftAlpha = -1.5861343f;
CONSTANT_VALUE float kLiftBeta = -0.052980117f;
CONSTANT_VALUE float kLiftGamma = 0.8829111f;
CONSTANT_VALUE float kLiftDelta = 0.44350687f;
CONSTANT_VALUE float kLowGain = 0.8128931f;
CONSTANT_VALUE float kHighGain = 1.2301741f;

DEVICE_FUNCTION WaveletPair lift53(Lifting* state, uint32_t odd, uint32_t nextEven) {
  WaveletPair pair;
  pair.high = odd - (uint32_t)((int32_t)(state->even + nextEven) >> 1);
  pair.low = state->even + (uint32_t)((int32_t)(state->firstHigh + pair.high + 2) >> 2);
  state->even = nextEven;
  state->firstHigh = pair.high;
  return pair;
}

DEVICE_FUNCTION uint32_t liftStep(uint32_t sample, float weight, uint32_t before, uint32_t after) {
  return floatBits(floatFromBits(sample) + weight * (floatFromBits(before) + floatFromBits(after)));
}

// Finishes the pair before the one that `odd` belongs to.
DEVICE_FUNCTION WaveletPair lift97(Lifting* state, uint32_t odd, uint32_t nextEven) {
  Lifting next;
  next.even = nextEven;
  next.firstHigh = liftStep(odd, kLiftAlpha, state->even, nextEven);
  next.firstLow = liftStep(state->even, kLiftBeta, state->firstHigh, next.firstHigh);
  next.secondHigh = liftStep(state->firstHigh, kLiftGamma, state->firstLow, next.firstLow);
  const uint32_t secondLow =
      liftStep(state->firstLow, kLiftDelta, state->secondHigh, next.secondHigh);
  *state = next;

  WaveletPair pair;
  pair.low = floatBits(floatFromBits(secondLow) * kLowGain);
  pair.high = floatBits(floatFromBits(next.secondHigh) * kHighGain);
  return pair;
}

// Begun a margin before a pair, lifting gives that pair at its margin-th step.
DEVICE_FUNCTION Lifting beginLifting(uint32_t even) {
  const Lifting state = {even, 0, 0, 0};
  return state;
}

DEVICE_FUNCTION WaveletPair lift(Lifting* state, uint32_t odd, uint32_t nextEven,
                                 const WaveletAxis* axis, bool reversible) {
  if (axis->length > 1)
    return reversible ? lift53(state, odd, nextEven) : lift97(state, odd, nextEven);
  // A lone sample is not filtered (T.800 F.4.8.1); mirroring puts it at every position.
  const WaveletPair pair = {odd, reversible ? 2 * odd : floatBits(2.0f * floatFromBits(odd))};
  return pair;
}

// The input that stands at `position`, which counts from the first pair's start. The result counts
// from the first position to finish. Positions beyond the margin feed no result that is kept, and
// their memory may not be ours, so they are pulled in.
DEVICE_FUNCTION int64_t mirroredInput(const WaveletAxis* axis, int64_t position, bool reversible) {
  if (axis->length == 1) return 0;
  const int64_t margin = waveletMargin(reversible);
  const int64_t last = (int64_t)axis->length - 1;
  int64_t index =
      axis->first + min(max(position - axis->startsOdd, -margin), axis->count - 1 + margin);
  while (index < 0 || index > last) index = index < 0 ? -index : 2 * last - index;
  return index - axis->first;
}

// Whether the low-pass (0) or high-pass (1) member of a pair is to be finished.
DEVICE_FUNCTION bool hasMember(const WaveletAxis* axis, uint32_t pair, uint32_t member) {
  const uint64_t position = 2 * (uint64_t)pair + member;
  return position >= axis->startsOdd && position - axis->startsOdd < axis->count;
}

DEVICE_FUNCTION uint32_t indexInBand(const WaveletAxis* axis, uint32_t pair, uint32_t member) {
  return member == 0 ? pair - axis->startsOdd : pair;
}

DEVICE_FUNCTION GLOBAL uint32_t* planeRow(GLOBAL uint8_t* buffer, const WaveletPlane* plane,
                                          int64_t row) {
  return (GLOBAL uint32_t*)(buffer + plane->offset) + row * plane->pitch;
}

DEVICE_FUNCTION GLOBAL const uint32_t* inputRow(const FDWTParams* level, GLOBAL uint8_t* buffer,
                                                int64_t position, bool reversible) {
  return planeRow(buffer, &level->input, mirroredInput(&level->rows, position, reversible));
}

// `window` begins a margin before the pair.
DEVICE_FUNCTION WaveletPair liftAcross(LOCAL const uint32_t* window, const WaveletAxis* columns,
                                       bool reversible) {
  Lifting state = beginLifting(window[0]);
  WaveletPair pair = {0, 0};
  UNROLL
  for (uint32_t step = 0; step < waveletMargin(reversible); ++step) {
    pair = lift(&state, window[2 * step + 1], window[2 * step + 2], columns, reversible);
  }
  return pair;
}

// Lifts a low-pass (0) or high-pass (1) row across, into its two bands.
DEVICE_FUNCTION void finishRow(const FDWTParams* level, GLOBAL uint8_t* buffer,
                               LOCAL const uint32_t* row, uint32_t rowPair, uint32_t rowMember,
                               bool reversible) {
  const uint32_t item = localIdX();
  if (item >= waveletColumnPairsPerGroup(reversible) ||
      !hasMember(&level->rows, rowPair, rowMember))
    return;
  const WaveletPair result = liftAcross(row + 2 * item, &level->columns, reversible);
  const uint32_t columnPair = groupIdX() * waveletColumnPairsPerGroup(reversible) + item;
  UNROLL
  for (uint32_t member = 0; member < 2; ++member) {
    if (!hasMember(&level->columns, columnPair, member)) continue;
    GLOBAL uint32_t* target = planeRow(buffer, &level->outputs[2 * rowMember + member],
                                       indexInBand(&level->rows, rowPair, rowMember));
    target[indexInBand(&level->columns, columnPair, member)] =
        member == 0 ? result.low : result.high;
  }
}

DEVICE_FUNCTION void transformLevel(const FDWTParams* level, GLOBAL uint8_t* buffer,
                                    LOCAL WaveletRows* rows, bool reversible) {
  const uint32_t margin = waveletMargin(reversible);
  const uint32_t firstPair = groupIdY() * level->rowPairsPerGroup;
  const uint32_t pairCount =
      min(level->rowPairsPerGroup, waveletPairCount(&level->rows) - firstPair);
  const int64_t left = 2 * (int64_t)groupIdX() * waveletColumnPairsPerGroup(reversible) - margin;
  const int64_t top = 2 * (int64_t)firstPair - margin;

  uint32_t columns[kWaveletColumnsPerItem];
  Lifting states[kWaveletColumnsPerItem];
  UNROLL
  for (uint32_t own = 0; own < kWaveletColumnsPerItem; ++own) {
    const int64_t position = left + own * kWaveletGroupSize + localIdX();
    columns[own] = (uint32_t)mirroredInput(&level->columns, position, reversible);
    states[own] = beginLifting(inputRow(level, buffer, top, reversible)[columns[own]]);
  }

  for (uint32_t step = 1; step < margin + pairCount; ++step) {
    GLOBAL const uint32_t* odd = inputRow(level, buffer, top + 2 * (int64_t)step - 1, reversible);
    GLOBAL const uint32_t* even = inputRow(level, buffer, top + 2 * (int64_t)step, reversible);
    LOCAL uint32_t* low = rows->words[step % 2][0];
    LOCAL uint32_t* high = rows->words[step % 2][1];
    UNROLL
    for (uint32_t own = 0; own < kWaveletColumnsPerItem; ++own) {
      const WaveletPair pair =
          lift(&states[own], odd[columns[own]], even[columns[own]], &level->rows, reversible);
      low[own * kWaveletGroupSize + localIdX()] = pair.low;
      high[own * kWaveletGroupSize + localIdX()] = pair.high;
    }
    groupBarrier();
    if (step >= margin) {
      finishRow(level, buffer, low, firstPair + step - margin, 0, reversible);
      finishRow(level, buffer, high, firstPair + step - margin, 1, reversible);
    }
  }
}

#endif

END_DEVICE_NAMESPACE
