// The tables of coding_contexts.h as logic on bitmaps, for a vector's worth of samples at once.
#pragma once

#include "codestream/coding_contexts.h"
#include "cpu/tier1/vector/isa.h"

namespace velzo::j2k::enc::cpu {

// Says of each sample whether something holds for each of its eight neighbours.
template <class Isa>
struct Neighbours {
  using U64 = typename Isa::U64;

  U64 anyBeside() const { return left | right | upLeft | upRight | downLeft | downRight; }
  U64 any() const { return anyBeside() | up | down; }

  U64 left, right, up, down;
  U64 upLeft, upRight, downLeft, downRight;
};

// At most one symbol for each sample, kBase plus a number of kBits bits: a bitmap for each bit.
template <class Isa, uint32_t kBits, uint8_t kBase = 0>
struct SlicedSymbols {
  using U64 = typename Isa::U64;

  SlicedSymbols(U64 samples, U64 decisions) : present(samples), bits{decisions} {}

  // Each sample gets its context once.
  [[gnu::always_inline]] void setContext(U64 samples, uint32_t context) {
#pragma GCC unroll 8
    for (uint32_t bit = 1; bit < kBits; ++bit) {
      if ((codingSymbol(context, 0) - kBase) >> bit & 1) bits[bit] |= samples;
    }
  }

  // A byte for each sample of a piece.
  [[gnu::always_inline]] typename Isa::U8 bytes(uint32_t piece) const {
    auto symbols = Isa::choose(pieceOf(present, piece), kBase, kNoSymbol);
#pragma GCC unroll 8
    for (uint32_t bit = 0; bit < kBits; ++bit) {
      symbols = Isa::addWhere(pieceOf(bits[bit], piece), symbols, 1 << bit);
    }
    return symbols;
  }

  static typename Isa::Piece pieceOf(const U64& bitmap, uint32_t index) {
    using Piece = typename Isa::Piece;
    return loadVector<Piece>(reinterpret_cast<const char*>(&bitmap) + index * sizeof(Piece));
  }

  U64 present;
  U64 bits[kBits];
};

template <class Isa>
struct SlicedContexts {
  using U64 = typename Isa::U64;
  using ZeroSymbols = SlicedSymbols<Isa, 5>;
  using SignSymbols = SlicedSymbols<Isa, 4>;
  using RunSymbols = SlicedSymbols<Isa, 2>;
  using RefinementSymbols = SlicedSymbols<Isa, 3, codingSymbol(kFirstRefinementContext, 0)>;

  // Where at least one, two and three of some neighbours are significant.
  struct Count {
    Count(U64 first, U64 second) : one(first | second), two(first & second), three{} {}
    Count(const Count& first, const Count& second)
        : one(first.one | second.one),
          two(first.two | second.two | (first.one & second.one)),
          three((first.two & second.one) | (first.one & second.two)) {}

    U64 one, two, three;
  };

  // T.800 Table D.1.
  [[gnu::always_inline]] static ZeroSymbols zeroCoding(U64 samples, U64 decisions,
                                                       const Neighbours<Isa>& near, BandType band) {
    ZeroSymbols symbols(samples, decisions);
    U64 unlabelled = ~U64{};
    auto label = [&](uint32_t number, U64 condition) __attribute__((always_inline)) {
      symbols.setContext(unlabelled & condition, kFirstZeroContext + number);
      unlabelled &= ~condition;
    };

    const Count horizontal(near.left, near.right);
    const Count vertical(near.up, near.down);
    const Count diagonal(Count(near.upLeft, near.upRight), Count(near.downLeft, near.downRight));
    if (band == BandType::HH) {
      const Count straight(horizontal, vertical);
      label(8, diagonal.three);
      label(7, diagonal.two & straight.one);
      label(6, diagonal.two);
      label(5, diagonal.one & straight.two);
      label(4, diagonal.one & straight.one);
      label(3, diagonal.one);
      label(2, straight.two);
      label(1, straight.one);
    } else {
      const Count along = band == BandType::HL ? vertical : horizontal;
      const Count across = band == BandType::HL ? horizontal : vertical;
      label(8, along.two);
      label(7, along.one & across.one);
      label(6, along.one & diagonal.one);
      label(5, along.one);
      label(4, across.two);
      label(3, across.one);
      label(2, diagonal.two);
      label(1, diagonal.one);
    }
    label(0, unlabelled);
    return symbols;
  }

  // The sum of the signs of two neighbours (T.800 Table D.2).
  struct Contribution {
    Contribution(U64 first, U64 firstNegative, U64 second, U64 secondNegative) {
      const U64 anyPositive = (first & ~firstNegative) | (second & ~secondNegative);
      const U64 anyNegative = (first & firstNegative) | (second & secondNegative);
      nonZero = anyPositive ^ anyNegative;
      negative = anyNegative & ~anyPositive;
    }

    U64 nonZero, negative;
  };

  // T.800 Table D.3.
  [[gnu::always_inline]] static SignSymbols signCoding(U64 samples, U64 negative,
                                                       const Neighbours<Isa>& near,
                                                       const Neighbours<Isa>& signs) {
    const Contribution horizontal(near.left, signs.left, near.right, signs.right);
    const Contribution vertical(near.up, signs.up, near.down, signs.down);
    const U64 inverted = horizontal.negative | (~horizontal.nonZero & vertical.negative);
    const U64 both = horizontal.nonZero & vertical.nonZero;
    const U64 opposed = horizontal.negative ^ vertical.negative;

    SignSymbols symbols(samples, negative ^ inverted);
    symbols.setContext(~horizontal.nonZero & ~vertical.nonZero, signCodingContext(0, 0).context);
    symbols.setContext(~horizontal.nonZero & vertical.nonZero, signCodingContext(0, 1).context);
    symbols.setContext(horizontal.nonZero & ~vertical.nonZero, signCodingContext(1, 0).context);
    symbols.setContext(both & opposed, signCodingContext(1, -1).context);
    symbols.setContext(both & ~opposed, signCodingContext(1, 1).context);
    return symbols;
  }

  // T.800 Table D.4.
  [[gnu::always_inline]] static RefinementSymbols refinement(U64 samples, U64 decisions,
                                                             U64 refined, U64 hasNeighbour) {
    RefinementSymbols symbols(samples, decisions);
    symbols.setContext(~refined & hasNeighbour, refinementContext(false, true));
    symbols.setContext(refined, refinementContext(true, true));
    return symbols;
  }
};

}  // namespace velzo::j2k::enc::cpu
