// Quantizes a block and cuts it into bitmaps, and measures its distortion.
#pragma once

#include <cstring>

#include "cpu/tier1/vector/isa.h"
#include "cpu/tier1/vector/lane_kernels.h"

namespace velzo::j2k::enc::cpu {

// Turns the coefficients of a code-block into bitmaps for the coding passes, and sums the error of
// leaving bit-planes out. Loading zeroes the bitmaps and marks the block's edges, then writes
// absolutes and signs stripe by stripe, and last cuts the absolutes into planes, eight at a time.
// The absolutes stay in the block for the error sum to read, so a block must be loaded before it
// is measured. The caller sets reversible, pitch and wordCount before either.
template <class Isa>
class BlockSlicer {
 public:
  static uint32_t load(SlicedBlock& block, const CodeblockJob& job) {
    // Has to come first, as it would wipe the signs that slice() stores.
    clear(block, job.block->area.size());
    return block.reversible ? slice<true>(block, job) : slice<false>(block, job);
  }

  static uint32_t sumErrorTerms(const SlicedBlock& block, const DistortionLevel& level) {
    return block.reversible ? sumTerms<true>(block, level) : sumTerms<false>(block, level);
  }

 private:
  using U8 = typename Isa::U8;
  using U32 = typename Isa::U32;
  using I32 = typename Isa::I32;
  using U64 = typename Isa::U64;
  using F32 = typename Isa::F32;
  using Piece = typename Isa::Piece;
  static constexpr uint32_t kColumns = Isa::kPieceColumns;

  static void clear(SlicedBlock& block, Size size) {
    for (uint32_t word = 0; word < block.wordCount; word += Isa::kWords) {
      storeVector(block.present.words + word, U64{});
      storeVector(block.refined.words + word, U64{});
      storeVector(block.visited.words + word, U64{});
    }
    // Only as much of the border as this pitch can reach: with a pitch of 4 and vectors of 4
    // words, 5 is rounded up to 8 words on either side.
    const uint32_t border = roundUp(block.pitch + 1, Isa::kWords);
    const uint32_t end = BorderedBitmap::kBorder + block.wordCount + border;
    for (uint32_t word = BorderedBitmap::kBorder - border; word < end; word += Isa::kWords) {
      storeVector(block.negative.storage + word, U64{});
      storeVector(block.significant.storage + word, U64{});
      storeVector(block.propagated.storage + word, U64{});
    }
    markEdges(block, size);
  }

  static void markEdges(SlicedBlock& block, Size size) {
    // The unsigned negation counts the columns missing from the last word. For a width of 35, -35
    // % 16 is 13, and the shift by 52 keeps 12 bits, or three columns. A multiple of 16 shifts by
    // 0 and keeps all.
    const uint64_t lastColumns = ~uint64_t{0} >> (-size.width % kWordColumns * kStripeRows);
    uint32_t word = 0;
    for (uint32_t y = 0; y < size.height; y += kStripeRows) {
      // Repeats one column's mask in all 16: with two rows left, 0x1111... * 3 is 0x3333..., the
      // upper two rows.
      const uint64_t rows = kTopRow * ((1u << std::min(kStripeRows, size.height - y)) - 1);
      for (uint32_t x = 0; x < block.pitch; ++x, ++word) {
        const bool isLast = x + 1 == block.pitch;
        block.present.words[word] = isLast ? rows & lastColumns : rows;
        block.hasLeft.words[word] = x == 0 ? 0 : 0xF;
        block.hasRight.words[word] = isLast ? 0 : uint64_t{0xF} << 60;
      }
    }
  }

  // The low byte of each sample of four rows, in scan order.
  static U8 lowBytes(U32 row0, U32 row1, U32 row2, U32 row3) {
    // A lane is a column and its bytes are the rows, top row lowest. The last shift needs no mask,
    // as it pushes the higher bits out.
    return as<U8>((row0 & 0xFF) | (row1 << 8 & 0xFF00) | (row2 << 16 & 0xFF0000) | row3 << 24);
  }

  static void storePiece(uint64_t* words, uint32_t index, Piece piece) {
    std::memcpy(reinterpret_cast<char*>(words) + index * sizeof(Piece), &piece, sizeof(Piece));
  }

  // Reversible coefficients are integers. The others are the bits of floats, and so is their
  // result. A NaN fails the comparison and becomes kMaxSteps.
  template <bool kReversible>
  static U32 absolute(U32 coefficients, float inverseStep) {
    if constexpr (kReversible) {
      return as<I32>(coefficients) < 0 ? -coefficients : coefficients;
    } else {
      const F32 steps = as<F32>(coefficients & 0x7FFFFFFF) * inverseStep;
      return as<U32>(steps < kMaxSteps ? steps : kMaxSteps);
    }
  }

  template <bool kReversible>
  static U32 magnitude(U32 absolutes) {
    // 5.7 steps have the magnitude 5, while the absolutes keep the fraction for error().
    return kReversible ? absolutes : Isa::wholePart(as<F32>(absolutes));
  }

  template <bool kReversible>
  static uint32_t slice(SlicedBlock& block, const CodeblockJob& job) {
    const uint32_t magnitudeBits = loadAbsolutes<kReversible>(block, job);
    // For magnitudeBits of 0x1A3 this cuts planes 0 to 15. Higher planes are not written and may
    // still hold an earlier block's bits.
    for (uint32_t plane = 0; plane < kMaxBitPlanes && magnitudeBits >> plane; plane += 8) {
      sliceEightPlanes<kReversible>(block, plane);
    }
    return magnitudeBits;
  }

  // Leaves the absolutes piece by piece, and in a piece row by row.
  template <bool kReversible>
  static uint32_t loadAbsolutes(SlicedBlock& block, const CodeblockJob& job) {
    const Size size = job.block->area.size();
    const size_t stride = job.stride;
    const float inverseStep = 1.0f / job.band->quantization.stepSize;
    const auto* coefficients = static_cast<const uint32_t*>(job.coefficients);
    const uint32_t paddedWidth = block.pitch * kWordColumns;
    uint32_t* absolutes = block.absolutes;
    uint32_t piece = 0;
    U32 bits{};
    for (uint32_t y = 0; y < size.height; y += kStripeRows) {
      for (uint32_t x = 0; x < paddedWidth; x += kColumns) {
        // Can be 0, since x runs to the end of the word: with a width of 20 and 8 columns a piece,
        // x = 16 has 4 columns and x = 24 has none.
        const uint32_t columns = std::min(saturatingSub(size.width, x), kColumns);
        U32 rows[kStripeRows];
#pragma GCC unroll 4
        for (uint32_t row = 0; row < kStripeRows; ++row, absolutes += kColumns) {
          // Rows and columns outside the block are never read from the coefficients, which may end
          // there.
          rows[row] = y + row < size.height && columns > 0
                          ? Isa::loadFirst(coefficients + (y + row) * stride + x, columns)
                          : U32{};
          const U32 values = absolute<kReversible>(rows[row], inverseStep);
          storeVector(absolutes, values);
          bits |= magnitude<kReversible>(values);
        }
        // Bit 31 is the sign of integers and floats alike, and ends up as bit 7 of its byte.
        const U8 signs = lowBytes(rows[0] >> 24, rows[1] >> 24, rows[2] >> 24, rows[3] >> 24);
        storePiece(block.negative.storage + BorderedBitmap::kBorder, piece++, Isa::bitOf(signs, 7));
      }
    }
    uint32_t magnitudeBits = 0;
    // An OR is no maximum, but has the same top bit: 5 and 2 give 7, three planes either way.
    for (uint32_t lane = 0; lane < kColumns; ++lane) magnitudeBits |= bits[lane];
    return magnitudeBits;
  }

  template <bool kReversible>
  static void sliceEightPlanes(SlicedBlock& block, uint32_t firstPlane) {
    Bitmap* planes = block.planes + firstPlane;
    // The pieces below end with the last word, which may be inside a vector. With 6 words and
    // vectors of 4, words 4 to 7 are zeroed here and 4 and 5 then overwritten.
    const uint32_t lastVector = roundDown(block.wordCount - 1, Isa::kWords);
    for (uint32_t bit = 0; bit < 8; ++bit) storeVector(planes[bit].words + lastVector, U64{});

    const uint32_t pieces = block.wordCount * (kWordSamples / Isa::kPieceSamples);
    for (uint32_t piece = 0; piece < pieces; ++piece) {
      auto row = [&](uint32_t index) {
        // Must match the order in which loadAbsolutes wrote: for 8 columns, row 2 of piece 3
        // starts at (3 * 4 + 2) * 8 = 112.
        const uint32_t* absolutes = block.absolutes + (piece * kStripeRows + index) * kColumns;
        return magnitude<kReversible>(loadVector<U32>(absolutes)) >> firstPlane;
      };
      const U8 bytes = lowBytes(row(0), row(1), row(2), row(3));
#pragma GCC unroll 8
      for (int bit = 0; bit < 8; ++bit) {
        storePiece(planes[bit].words, piece, Isa::bitOf(bytes, bit));
      }
    }
  }

  // DistortionLevel::error, for a vector.
  template <bool kReversible>
  static F32 error(U32 absolutes, const DistortionLevel& level) {
    if constexpr (kReversible) {
      const U32 low = absolutes & level.lowBits;
      // A sample with no bits above lowBits is still zero to the decoder, so all of it is error.
      // Otherwise the error counts from the middle: with lowBits 7 and middle 4, 5 stays 5, but 9
      // gives 1 - 4 = -3, hence the signed type.
      const I32 steps = as<I32>(low == absolutes ? low : low - level.middle);
      return __builtin_convertvector(steps, F32) * level.inverseSteps;
    } else {
      const F32 intervals = as<F32>(absolutes) * level.inverseSteps;
      const F32 fraction = Isa::fractionalPart(intervals);
      // The same in floats: 0.7 intervals are an error of 0.7, but 2.7 are 0.2 from the middle of
      // theirs.
      return intervals < 1.0f ? fraction : fraction - 0.5f;
    }
  }

  template <bool kReversible>
  static uint32_t sumTerms(const SlicedBlock& block, const DistortionLevel& level) {
    U32 sums{};
#pragma GCC unroll 4
    for (uint32_t sample = 0; sample < block.wordCount * kWordSamples; sample += kColumns) {
      const F32 errors = error<kReversible>(loadVector<U32>(block.absolutes + sample), level);
      // Each term becomes an integer before it is added, so the sum does not depend on the number
      // of lanes. Absent samples are 0 and add nothing.
      sums += Isa::wholePart(errors * errors * DistortionLevel::kUnit);
    }
    uint32_t sum = 0;
    for (uint32_t lane = 0; lane < kColumns; ++lane) sum += sums[lane];
    return sum;
  }
};

}  // namespace velzo::j2k::enc::cpu
