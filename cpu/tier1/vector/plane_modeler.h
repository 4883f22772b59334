// The three passes of a bit-plane (T.800 D.3), on bitmaps instead of sample by sample.
//
// When a pass reaches a sample, its neighbours earlier in the scan are as the pass will leave them,
// and the others as it found them. With the significance before and after a pass at hand, all its
// contexts can therefore be formed at once; the symbols are then packed in scan order.
#pragma once

#include "cpu/tier1/vector/lane_kernels.h"
#include "cpu/tier1/vector/sliced_contexts.h"

namespace velzo::j2k::enc::cpu {

template <class Isa>
class PlaneModeler {
 public:
  static uint8_t* modelPlane(SlicedBlock& block, uint32_t plane, bool isTopPlane,
                             uint8_t* symbols) {
    const PlaneModeler modeler(block, plane);
    auto runPass = [&](auto step) {
      for (uint32_t word = 0; word < modeler.wordCount_; word += Isa::kWords) step(word);
    };
    if (!isTopPlane) {
      runPass([&](uint32_t word) { symbols = modeler.propagateSignificance(word, symbols); });
      runPass([&](uint32_t word) { symbols = modeler.refine(word, symbols); });
    }
    runPass([&](uint32_t word) { modeler.addPlane(word); });
    runPass([&](uint32_t word) { symbols = modeler.cleanUp(word, symbols); });
    runPass([&](uint32_t word) { modeler.closePlane(word); });
    return symbols;
  }

 private:
  using U64 = typename Isa::U64;
  using Contexts = SlicedContexts<Isa>;

  PlaneModeler(SlicedBlock& block, uint32_t plane)
      : block_(block),
        orientation_(block.orientation),
        pitch_(block.pitch),
        wordCount_(block.wordCount),
        bits_(block.planes[plane].words),
        negative_(block.negative.storage + BorderedBitmap::kBorder),
        significant_(block.significant.storage + BorderedBitmap::kBorder),
        propagated_(block.propagated.storage + BorderedBitmap::kBorder) {}

  static U64 load(const uint64_t* words) { return loadVector<U64>(words); }

  // Each sample gets the bit of the one above or below it, in its own stripe or the adjoining one.
  static U64 fromAbove(U64 own, U64 above) {
    return (own << 1 & ~kTopRow) | (above >> 3 & kTopRow);
  }
  static U64 fromBelow(U64 own, U64 below) {
    return (own >> 1 & ~kBottomRow) | (below << 3 & kBottomRow);
  }

  // The neighbours as a pass sees them that turns the bitmap `before` into `after`.
  [[gnu::always_inline]] Neighbours<Isa> neighbours(const uint64_t* before, const uint64_t* after,
                                                    uint32_t word) const {
    const U64 hasLeft = load(block_.hasLeft.words + word);
    const U64 hasRight = load(block_.hasRight.words + word);
    auto fromLeft = [&](const uint64_t* at) {
      return load(at) << 4 | (load(at - 1) >> 60 & hasLeft);
    };
    auto fromRight = [&](const uint64_t* at) {
      return load(at) >> 4 | (load(at + 1) << 60 & hasRight);
    };
    const uint64_t* above = after + word - pitch_;
    const uint64_t* below = before + word + pitch_;
    const U64 left = fromLeft(after + word);
    const U64 right = fromRight(before + word);
    return {.left = left,
            .right = right,
            .up = fromAbove(load(after + word), load(above)),
            .down = fromBelow(load(before + word), load(below)),
            .upLeft = fromAbove(left, fromLeft(above)),
            .upRight = fromAbove(right, fromRight(above)),
            .downLeft = fromBelow(left, fromLeft(below)),
            .downRight = fromBelow(right, fromRight(below))};
  }

  [[gnu::always_inline]] auto signSymbols(U64 samples, const Neighbours<Isa>& near,
                                          uint32_t word) const {
    return Contexts::signCoding(samples, load(negative_ + word), near,
                                neighbours(negative_, negative_, word));
  }

  template <class Step>
  [[gnu::always_inline]] static void forEachPiece(U64 samples, Step step) {
    for (uint32_t pieces = Isa::occupiedPieces(samples); pieces != 0; pieces &= pieces - 1) {
      step(__builtin_ctz(pieces));
    }
  }

  // The one thing that is sequential: a sample that turns significant draws later neighbours into
  // the pass. Such chains are followed until they end, all of them a link at a time.
  uint8_t* propagateSignificance(uint32_t word, uint8_t* symbols) const {
    const U64 before = load(significant_ + word);
    const U64 insignificant = load(block_.present.words + word) & ~before;
    const U64 ones = insignificant & load(bits_ + word);

    Neighbours<Isa> near;
    for (U64 reached{};;) {
      near = neighbours(significant_, propagated_, word);
      const U64 drawnIn = ones & near.any();
      if (Isa::occupiedPieces(drawnIn ^ reached) == 0) break;
      reached = drawnIn;
      storeVector(propagated_ + word, before | reached);
    }

    const U64 members = insignificant & near.any();
    storeVector(block_.visited.words + word, members);
    const auto zeros = Contexts::zeroCoding(members, ones, near, orientation_);
    const auto signs = signSymbols(members & ones, near, word);
    forEachPiece(members, [&](uint32_t piece) {
      symbols = Isa::appendSymbols(symbols, zeros.bytes(piece), signs.bytes(piece));
    });
    return symbols;
  }

  uint8_t* refine(uint32_t word, uint8_t* symbols) const {
    const U64 members = load(significant_ + word);
    const auto refinements =
        Contexts::refinement(members, load(bits_ + word), load(block_.refined.words + word),
                             neighbours(propagated_, propagated_, word).any());
    storeVector(block_.refined.words + word, members);
    forEachPiece(members, [&](uint32_t piece) {
      symbols = Isa::appendSymbols(symbols, refinements.bytes(piece));
    });
    return symbols;
  }

  void addPlane(uint32_t word) const {
    storeVector(significant_ + word, load(significant_ + word) | load(bits_ + word));
  }

  void closePlane(uint32_t word) const {
    storeVector(propagated_ + word, load(significant_ + word));
  }

  // The columns that the cleanup pass codes as runs (T.800 D.3.4).
  struct Runs {
    // `quiet` are the members that have no significant neighbour as the pass reaches their column.
    Runs(U64 quiet, U64 ones) {
      const U64 pairs = quiet & quiet >> 1;
      columns = pairs & pairs >> 2 & kTopRow;

      // The rows of a column, each moved to its top one.
      const U64 row0 = ones & columns;
      const U64 upToRow1 = row0 | (ones >> 1 & columns);
      const U64 upToRow2 = upToRow1 | (ones >> 2 & columns);
      interrupted = upToRow2 | (ones >> 3 & columns);
      positionHigh = interrupted & ~upToRow1;
      positionLow = (upToRow1 & ~row0) | (interrupted & ~upToRow2);
      covered = columns | (columns & ~row0) << 1 | (columns & ~upToRow1) << 2 |
                (columns & ~upToRow2) << 3;
    }

    // In the top row whether the run is interrupted; in the next two, if so, at which row.
    typename Contexts::RunSymbols symbols() const {
      const U64 positions = interrupted << 1 | interrupted << 2;
      typename Contexts::RunSymbols result(columns | positions,
                                           interrupted | positionHigh << 1 | positionLow << 2);
      result.setContext(columns, kRunLengthContext);
      result.setContext(positions, kUniformContext);
      return result;
    }

    U64 columns, interrupted, positionHigh, positionLow;  // In the top row.
    U64 covered;                                          // The samples whose bits the runs tell.
  };

  uint8_t* cleanUp(uint32_t word, uint8_t* symbols) const {
    const U64 members = load(block_.present.words + word) & ~load(propagated_ + word) &
                        ~load(block_.visited.words + word);
    if (Isa::occupiedPieces(members) == 0) return symbols;

    const U64 ones = members & load(bits_ + word);
    const Neighbours<Isa> near = neighbours(propagated_, significant_, word);
    const Runs runs(members & ~(near.anyBeside() | near.down | (near.up & kTopRow)), ones);
    const auto starts = runs.symbols();
    const auto zeros = Contexts::zeroCoding(members & ~runs.covered, ones, near, orientation_);
    const auto signs = signSymbols(ones, near, word);
    forEachPiece(members, [&](uint32_t piece) {
      symbols =
          Isa::appendSymbols(symbols, starts.bytes(piece), zeros.bytes(piece), signs.bytes(piece));
    });
    return symbols;
  }

  SlicedBlock& block_;
  BandType orientation_;
  uint32_t pitch_;
  uint32_t wordCount_;
  const uint64_t* bits_;
  const uint64_t* negative_;
  uint64_t* significant_;  // Before this plane; from addPlane on, after it.
  uint64_t* propagated_;   // Between planes, the same as significant_.
};

}  // namespace velzo::j2k::enc::cpu
