// Vectors of N coefficients, over which each row kernel is written once. N = 1 is the scalar form.
// Everything has internal linkage, because each instruction set compiles its own copy.
#pragma once

#include <utility>

#include "cpu/rows.h"
#include "cpu/vectors.h"

namespace velzo::j2k::enc::cpu {
namespace {

template <size_t N>
struct Lanes {
  // Integer sums are taken unsigned, where wrapping is defined.
  using Words = VectorOf<uint32_t, N * sizeof(Coefficient)>;
  using Ints = VectorOf<int32_t, N * sizeof(Coefficient)>;
  using Floats = VectorOf<float, N * sizeof(Coefficient)>;

  static Words load(const void* source) { return loadVector<Words>(source); }
  static void store(Coefficient* target, Words words) { storeVector(target, words); }

  static Floats asFloats(Words words) { return as<Floats>(words); }
  static Words asWords(Floats floats) { return as<Words>(floats); }
  static Floats toFloats(Words words) { return __builtin_convertvector(as<Ints>(words), Floats); }

  // Division by a power of two that rounds towards minus infinity.
  static Words floorShift(Words words, uint32_t bits) { return as<Words>(as<Ints>(words) >> bits); }

  // Every second lane of the two vectors, starting with lane `First`.
  template <size_t First>
  static Words alternate(Words left, Words right) {
    return select<First, 2>(left, right, std::make_index_sequence<N>());
  }

  // `words` moved up by a lane, behind the last lane of `before`.
  static Words shiftIn(Words before, Words words) {
    return select<N - 1, 1>(before, words, std::make_index_sequence<N>());
  }

 private:
  template <size_t First, size_t Step, size_t... Lane>
  static Words select(Words left, Words right, std::index_sequence<Lane...>) {
    return __builtin_shufflevector(left, right, (First + Step * Lane)...);
  }
};

// Calls body(lanes, x) over [begin, end), N at a time and then singly.
template <size_t N, class Body>
[[gnu::always_inline]] inline void forEachVector(size_t begin, size_t end, Body body) {
  size_t x = begin;
  for (; x + N <= end; x += N) body(Lanes<N>(), x);
  if constexpr (N > 1) {
#pragma GCC unroll 1
    for (; x < end; ++x) body(Lanes<1>(), x);
  }
}

}  // namespace
}  // namespace velzo::j2k::enc::cpu
