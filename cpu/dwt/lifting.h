// The wavelet kernels at any vector width. Both directions stream a signal through the same
// filters, two samples at a time, and differ only in how values carry from one pair to the next.
#pragma once

#include <cstring>

#include "cpu/dwt/dwt.h"
#include "cpu/lanes.h"

namespace velzo::j2k::enc::cpu {
namespace {

template <class L>
struct Outputs {
  typename L::Words highBefore, low, high;
};

// A filter takes an odd sample and the even one after it. `carry(slot, value)` gives what that
// value was for the pair before.

// T.800 F-9 and F-10.
struct Filter53 {
  static constexpr size_t kReach = kReach53;

  template <class L, class Words, class Carry>
  static Outputs<L> apply(L, Words odd, Words evenAfter, Carry&& carry) {
    const Words even = carry(0, evenAfter);
    const Words high = odd - L::floorShift(even + evenAfter, 1);
    const Words highBefore = carry(1, high);
    return {highBefore, even + L::floorShift(highBefore + high + 2, 2), high};
  }

  static Coefficient doubled(Coefficient sample) { return 2 * sample; }
};

// T.800 F-11 and Table F.4. The devices give the same floats, so the order of operations is fixed.
struct Filter97 {
  static constexpr size_t kReach = kReach97;
  static constexpr float kAlpha = -1.5861343f;
  static constexpr float kBeta = -0.052980117f;
  static constexpr float kGamma = 0.8829111f;
  static constexpr float kDelta = 0.44350687f;
  static constexpr float kLowGain = 0.8128931f;
  static constexpr float kHighGain = 1.2301741f;

  template <class L, class Words, class Carry>
  static Outputs<L> apply(L, Words odd, Words evenAfter, Carry&& carry) {
    auto lift = [](Words sample, float weight, Words before, Words after) {
      return L::asWords(L::asFloats(sample) + (L::asFloats(before) + L::asFloats(after)) * weight);
    };
    auto scale = [](Words sample, float gain) { return L::asWords(L::asFloats(sample) * gain); };

    const Words even = carry(0, evenAfter);
    const Words alpha = lift(odd, kAlpha, even, evenAfter);
    const Words alphaBefore = carry(1, alpha);
    const Words beta = lift(even, kBeta, alphaBefore, alpha);
    const Words betaBefore = carry(2, beta);
    const Words gamma = lift(alphaBefore, kGamma, betaBefore, beta);
    const Words gammaBefore = carry(3, gamma);
    const Words delta = lift(betaBefore, kDelta, gammaBefore, gamma);
    return {scale(gammaBefore, kHighGain), scale(delta, kLowGain), scale(gamma, kHighGain)};
  }

  static Coefficient doubled(Coefficient sample) {
    return __builtin_bit_cast(Coefficient, 2 * __builtin_bit_cast(float, sample));
  }
};

// The lanes are columns, and the values before are in the state's rows.
template <size_t N, class Filter>
[[gnu::flatten]] void vertical(Rows rows, size_t pairs, Rows state, size_t width) {
  for (size_t pair = 0; pair < pairs; ++pair) {
    Coefficient* const first = rows[2 * pair];
    Coefficient* const second = rows[2 * pair + 1];
    forEachVector<N>(0, width, [=]<class L>(L lanes, size_t x) {
      auto carry = [=](size_t slot, auto value) {
        const auto before = L::load(state[slot] + x);
        L::store(state[slot] + x, value);
        return before;
      };
      const auto outputs = Filter::apply(lanes, L::load(first + x), L::load(second + x), carry);
      L::store(first + x, outputs.low);
      L::store(second + x, outputs.high);
    });
  }
}

// The lanes are pairs that follow each other in a row, and the values before are one lane down.
template <size_t N, class Filter, bool kOddStart>
class RowTransform {
 public:
  RowTransform(const Coefficient* source, size_t width) : source_(source), width_(width) {}

  void run(Coefficient* low, Coefficient* high) {
    enterRow();
    size_t pair = 0;
    for (; kLag + 2 * (pair + N) <= width_; pair += N) {
      filter(source_ + kLag + 2 * pair, low + pair, high + pair);
    }
    leaveRow(pair, low, high);
  }

 private:
  using L = Lanes<N>;
  using Words = typename L::Words;

  // How far the inputs run ahead of the row's first output.
  static constexpr size_t kLag = Filter::kReach - 1 + kOddStart;
  // Whole vectors that hold all the pairs at either end.
  static constexpr size_t kLeadPairs = N > Filter::kReach ? N : Filter::kReach;
  static constexpr size_t kTailPairs = N + kLeadPairs;

  void filter(const Coefficient* samples, Coefficient* low, Coefficient* high) {
    const Words left = L::load(samples);
    const Words right = L::load(samples + N);
    auto carry = [this](size_t slot, Words value) {
      const Words before = L::shiftIn(previous_[slot], value);
      previous_[slot] = value;
      return before;
    };
    const auto outputs = Filter::apply(L(), L::template alternate<0>(left, right),
                                       L::template alternate<1>(left, right), carry);
    L::store(low, outputs.low);
    L::store(high, kOddStart ? outputs.highBefore : outputs.high);
  }

  // T.800 F-4.
  Coefficient extended(ptrdiff_t x) const {
    const auto last = static_cast<ptrdiff_t>(width_ - 1);
    while (x < 0 || x > last) x = x < 0 ? -x : 2 * last - x;
    return source_[x];
  }

  void enterRow() {
    Coefficient samples[2 * kLeadPairs] = {};
    Coefficient unused[N];
    for (size_t back = 1; back <= 2 * Filter::kReach; ++back) {
      samples[2 * kLeadPairs - back] = extended(static_cast<ptrdiff_t>(kLag - back));
    }
    for (size_t pair = 0; pair < kLeadPairs; pair += N) filter(samples + 2 * pair, unused, unused);
  }

  // Works on copies, so that nothing beyond the rows is read or written.
  void leaveRow(size_t firstPair, Coefficient* low, Coefficient* high) {
    const size_t pairs = (width_ + 1) / 2 - firstPair;
    const size_t begin = kLag + 2 * firstPair;
    const size_t inside = begin < width_ ? width_ - begin : 0;
    Coefficient samples[2 * kTailPairs] = {};
    if (inside) std::memcpy(samples, source_ + begin, inside * sizeof(Coefficient));
    for (size_t x = inside; x < 2 * pairs; ++x) samples[x] = extended(begin + x);

    Coefficient lows[kTailPairs];
    Coefficient highs[kTailPairs];
    for (size_t pair = 0; pair < pairs; pair += N) {
      filter(samples + 2 * pair, lows + pair, highs + pair);
    }
    const size_t lowCount = (width_ + !kOddStart) / 2;
    std::memcpy(low + firstPair, lows, (lowCount - firstPair) * sizeof(Coefficient));
    std::memcpy(high + firstPair, highs, (width_ - lowCount - firstPair) * sizeof(Coefficient));
  }

  const Coefficient* source_;
  size_t width_;
  Words previous_[Filter::kReach] = {};
};

template <size_t N, class Filter>
[[gnu::flatten]] void horizontal(const Coefficient* source, Coefficient* low, Coefficient* high,
                                 size_t width, bool oddStart) {
  if (width > 1 && oddStart) return RowTransform<N, Filter, true>(source, width).run(low, high);
  if (width > 1) return RowTransform<N, Filter, false>(source, width).run(low, high);
  // A signal of one sample is not filtered (T.800 F.4.8).
  if (width == 1 && oddStart) *high = Filter::doubled(*source);
  if (width == 1 && !oddStart) *low = *source;
}

template <size_t N>
constexpr DWT kDwtOfWidth{vertical<N, Filter53>, horizontal<N, Filter53>, vertical<N, Filter97>,
                          horizontal<N, Filter97>};

}  // namespace
}  // namespace velzo::j2k::enc::cpu
