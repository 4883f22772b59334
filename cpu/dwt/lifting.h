// The wavelet kernels at any vector width. The devices give the same floats, so the order of the
// operations is fixed: the neighbours' sum, its product with the weight, the sum with the sample.
#pragma once

#include "cpu/dwt/dwt.h"
#include "cpu/lanes.h"

namespace velzo::j2k::enc::cpu {
namespace {

// T.800 F-9 and F-10.
struct Predict53 {
  template <class L, class Words>
  Words operator()(L, Words sample, Words before, Words after) const {
    return sample - L::floorShift(before + after, 1);
  }
};

struct Update53 {
  template <class L, class Words>
  Words operator()(L, Words sample, Words before, Words after) const {
    return sample + L::floorShift(before + after + 2, 2);
  }
};

// T.800 F-11 and Table F.4.
struct Lift97 {
  float weight;

  template <class L, class Words>
  Words operator()(L, Words sample, Words before, Words after) const {
    return L::asWords(L::asFloats(sample) + (L::asFloats(before) + L::asFloats(after)) * weight);
  }
};

struct Gain97 {
  float factor;

  template <class L, class Words>
  Words operator()(L, Words sample) const {
    return L::asWords(L::asFloats(sample) * factor);
  }
};

constexpr Predict53 kPredict;
constexpr Update53 kUpdate;
constexpr Lift97 kAlpha{-1.5861343f};
constexpr Lift97 kBeta{-0.052980117f};
constexpr Lift97 kGamma{0.8829111f};
constexpr Lift97 kDelta{0.44350687f};
constexpr Gain97 kLowGain{0.8128931f};
constexpr Gain97 kHighGain{1.2301741f};

// Stores a column's new state and returns the one it replaces.
template <class L, class Words>
Words carry(L, Coefficient* state, Words next) {
  const Words previous = L::load(state);
  L::store(state, next);
  return previous;
}

template <size_t N>
void vertical53(Rows rows, size_t pairs, Rows state, size_t width) {
  for (size_t pair = 0; pair < pairs; ++pair) {
    Coefficient* const first = rows[2 * pair];
    Coefficient* const second = rows[2 * pair + 1];
    forEachVector<N>(0, width, [=]<class L>(L lanes, size_t x) {
      const auto below = L::load(second + x);
      const auto even = carry(lanes, state[0] + x, below);
      const auto high = kPredict(lanes, L::load(first + x), even, below);
      L::store(first + x, kUpdate(lanes, even, carry(lanes, state[1] + x, high), high));
      L::store(second + x, high);
    });
  }
}

template <size_t N>
void vertical97(Rows rows, size_t pairs, Rows state, size_t width) {
  for (size_t pair = 0; pair < pairs; ++pair) {
    Coefficient* const first = rows[2 * pair];
    Coefficient* const second = rows[2 * pair + 1];
    forEachVector<N>(0, width, [=]<class L>(L lanes, size_t x) {
      const auto below = L::load(second + x);
      const auto even = carry(lanes, state[0] + x, below);
      const auto alpha = kAlpha(lanes, L::load(first + x), even, below);
      const auto alphaAbove = carry(lanes, state[1] + x, alpha);
      const auto beta = kBeta(lanes, even, alphaAbove, alpha);
      const auto betaAbove = carry(lanes, state[2] + x, beta);
      const auto gamma = kGamma(lanes, alphaAbove, betaAbove, beta);
      const auto delta = kDelta(lanes, betaAbove, carry(lanes, state[3] + x, gamma), gamma);
      L::store(first + x, kLowGain(lanes, delta));
      L::store(second + x, kHighGain(lanes, gamma));
    });
  }
}

// The samples of one parity in a row.
struct HalfRow {
  Coefficient* data;
  size_t count;
  bool leads;  // It holds the row's first sample.
};

struct SplitRow {
  HalfRow low;
  HalfRow high;
};

template <size_t N>
SplitRow split(const Coefficient* source, Coefficient* low, Coefficient* high, size_t width,
               bool oddStart) {
  const HalfRow first{oddStart ? high : low, width - width / 2, true};
  const HalfRow second{oddStart ? low : high, width / 2, false};
  forEachVector<N>(0, second.count, [=]<class L>(L, size_t x) {
    const auto left = L::load(source + 2 * x);
    const auto right = L::load(source + 2 * x + L::kCount);
    L::store(first.data + x, L::template alternate<0>(left, right));
    L::store(second.data + x, L::template alternate<1>(left, right));
  });
  if (first.count > second.count) first.data[second.count] = source[width - 1];
  return oddStart ? SplitRow{second, first} : SplitRow{first, second};
}

// One lifting step. At either end, symmetric extension makes the one neighbour count twice.
template <size_t N, class Step>
void lift(HalfRow target, HalfRow neighbours, Step step) {
  auto apply = [=]<class L>(L lanes, size_t x, size_t before, size_t after) {
    L::store(target.data + x,
             step(lanes, L::load(target.data + x), L::load(neighbours.data + before),
                  L::load(neighbours.data + after)));
  };
  const size_t lead = target.leads ? 1 : 0;
  const size_t last = neighbours.count - 1;
  if (target.leads) apply(Lanes<1>(), 0, 0, 0);
  forEachVector<N>(0, last, [=](auto lanes, size_t x) { apply(lanes, x + lead, x, x + 1); });
  if (last + lead < target.count) apply(Lanes<1>(), last + lead, last, last);
}

template <size_t N>
void scale(HalfRow half, Gain97 gain) {
  forEachVector<N>(0, half.count, [=]<class L>(L lanes, size_t x) {
    L::store(half.data + x, gain(lanes, L::load(half.data + x)));
  });
}

// A signal of one sample is not filtered: at an odd position it is doubled (T.800 F.4.8).
template <size_t N>
void horizontal53(const Coefficient* source, Coefficient* low, Coefficient* high, size_t width,
                  bool oddStart) {
  const SplitRow row = split<N>(source, low, high, width, oddStart);
  if (width < 2) {
    if (row.high.count) *high *= 2;
    return;
  }
  lift<N>(row.high, row.low, kPredict);
  lift<N>(row.low, row.high, kUpdate);
}

template <size_t N>
void horizontal97(const Coefficient* source, Coefficient* low, Coefficient* high, size_t width,
                  bool oddStart) {
  const SplitRow row = split<N>(source, low, high, width, oddStart);
  if (width < 2) return scale<1>(row.high, {2.0f});
  lift<N>(row.high, row.low, kAlpha);
  lift<N>(row.low, row.high, kBeta);
  lift<N>(row.high, row.low, kGamma);
  lift<N>(row.low, row.high, kDelta);
  scale<N>(row.low, kLowGain);
  scale<N>(row.high, kHighGain);
}

template <size_t N>
constexpr DWT kDwtOfWidth{vertical53<N>, horizontal53<N>, vertical97<N>, horizontal97<N>};

}  // namespace
}  // namespace velzo::j2k::enc::cpu
