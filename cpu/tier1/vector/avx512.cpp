// The lane kernels in 512 bits, with the byte permutes and compresses of VBMI and VBMI2.

// GCC 12 takes the intrinsics' own undefined vectors for uninitialized ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "cpu/tier1/vector/block_slicer.h"
#include "cpu/tier1/vector/lane_mq_coder.h"
#include "cpu/tier1/vector/plane_modeler.h"

namespace velzo::j2k::enc::cpu {
namespace {

// Where the slots of a piece's symbols come from, once they are laid out column after column:
// `leading` slots of one vector, then for each row a slot of a second vector and one of a third.
struct SlotOrder {
  // With four leading slots a column has 12. Slot 17 is then place 5 of column 1: top is 4, pair
  // is 1 and the source is 4 + 0 + 64 = 68, the sign of that column's first row. Slot 13 is place
  // 1 and takes byte 5 of the leading vector.
  constexpr explicit SlotOrder(uint32_t leading) {
    const uint32_t columnSlots = leading + 2 * kStripeRows;
    for (uint32_t slot = 0; slot < kWordColumns * columnSlots; ++slot) {
      const uint32_t top = slot / columnSlots * kStripeRows;
      const uint32_t place = slot % columnSlots;
      // Wraps around for a leading slot, where it is not used.
      const uint32_t pair = place - leading;
      // Adding 64 sets the index bit by which the two-vector permute picks its second vector.
      const uint32_t source = place < leading ? top + place : top + pair / 2 + pair % 2 * 64;
      sources[slot / 64][slot % 64] = static_cast<uint8_t>(source);
      isLeading[slot / 64] |= uint64_t{place < leading} << slot % 64;
    }
  }

  alignas(64) uint8_t sources[3][64] = {};
  uint64_t isLeading[3] = {};
};

constexpr SlotOrder kPairSlots(0);
constexpr SlotOrder kRunSlots(kStripeRows);

// Offers the same operations as Avx2 on vectors twice as wide. A Piece is here a mask register's
// 64 bits, one for each sample of 16 columns, so selections take it directly instead of through
// byte masks.
struct Avx512 : Vectors<64> {
  using Piece = uint64_t;

  template <class Vector>
  static __m512i raw(Vector vector) {
    return as<__m512i>(vector);
  }

  // For the BlockSlicer.

  static U32 loadFirst(const uint32_t* source, uint32_t count) {
    // A count of 16 gives the mask 0xFFFF, so a full load needs no case of its own. Lanes beyond
    // the count become 0 and their memory is not touched.
    return as<U32>(_mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << count) - 1), source));
  }
  // The unsigned conversion takes values from 2^31 up without relying on overflow.
  static U32 wholePart(F32 values) { return as<U32>(_mm512_cvttps_epu32(values)); }
  static F32 fractionalPart(F32 values) {
    // Subtracts the value rounded toward zero, so the fraction keeps its sign.
    return _mm512_reduce_ps(values, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  }
  static Piece bitOf(U8 bytes, int bit) {
    return _mm512_test_epi8_mask(raw(bytes), _mm512_set1_epi8(static_cast<char>(1 << bit)));
  }

  // For the PlaneModeler.

  static uint32_t occupiedPieces(U64 bitmap) {
    return _mm512_test_epi64_mask(raw(bitmap), raw(bitmap));
  }
  static U8 choose(Piece where, uint8_t ifSet, uint8_t ifClear) {
    return as<U8>(_mm512_mask_blend_epi8(where, raw(U8{} + ifClear), raw(U8{} + ifSet)));
  }
  static U8 addWhere(Piece where, U8 bytes, uint8_t addend) {
    return as<U8>(_mm512_mask_add_epi8(raw(bytes), where, raw(bytes), raw(U8{} + addend)));
  }

  static uint8_t* appendSymbols(uint8_t* end, U8 symbols) {
    // Marks the bytes in which the bit of kNoSymbol is clear.
    const __mmask64 present = _mm512_testn_epi8_mask(raw(symbols), raw(U8{} + kNoSymbol));
    // Packs the symbols in order but stores all 64 bytes, so the buffer needs room beyond the end
    // returned. The next store overwrites the surplus.
    storeVector(end, _mm512_maskz_compress_epi8(present, raw(symbols)));
    return end + _mm_popcnt_u64(present);
  }
  static uint8_t* appendSymbols(uint8_t* end, U8 zeros, U8 signs) {
#pragma GCC unroll 2
    // 64 samples with two slots each fill two vectors; with the runs' four slots for each column,
    // the overload below fills three.
    for (int part = 0; part < 2; ++part) {
      const auto sources = loadVector<__m512i>(kPairSlots.sources[part]);
      end = appendSymbols(end, as<U8>(_mm512_permutex2var_epi8(raw(zeros), sources, raw(signs))));
    }
    return end;
  }
  static uint8_t* appendSymbols(uint8_t* end, U8 runs, U8 zeros, U8 signs) {
#pragma GCC unroll 3
    for (int part = 0; part < 3; ++part) {
      const auto sources = loadVector<__m512i>(kRunSlots.sources[part]);
      const __m512i pairs = _mm512_permutex2var_epi8(raw(zeros), sources, raw(signs));
      // Where isLeading is set, the run's slot replaces what the first permute put there. The
      // sources of those slots are below 64, so the same vector of indices serves both permutes.
      end = appendSymbols(end, as<U8>(_mm512_mask_permutexvar_epi8(pairs, kRunSlots.isLeading[part],
                                                                   sources, raw(runs))));
    }
    return end;
  }

  // For the LaneMqCoder.

  struct Table {
    alignas(64) uint16_t entries[64];
  };
  static constexpr Table makeTable(const MqLaneTable& entries) {
    Table table{};
    std::copy(entries.begin(), entries.end(), table.entries);
    return table;
  }
  static U16 lookUp(const Table& table, U16 state) {
    // The permute reads only the low six bits of a lane, the highest of which picks the second
    // half of the table. A copy of the state in the upper byte therefore does no harm.
    return as<U16>(_mm512_permutex2var_epi16(loadVector<__m512i>(table.entries), raw(state),
                                             loadVector<__m512i>(table.entries + 32)));
  }

  static U16 loadEveryEighth(const uint8_t* const* rows, size_t offset) {
    auto row = [&](int lane) { return loadVector<__m128i>(rows[lane] + offset); };
    // Each mask names the four 32-bit elements of one quarter, so rows 0, 8, 16 and 24 fill the
    // quarters from the bottom up. The interleaves work within quarters.
    __m512i all = _mm512_maskz_broadcast_i32x4(0x000F, row(0));
    all = _mm512_mask_broadcast_i32x4(all, 0x00F0, row(8));
    all = _mm512_mask_broadcast_i32x4(all, 0x0F00, row(16));
    return as<U16>(_mm512_mask_broadcast_i32x4(all, 0xF000, row(24)));
  }
  static U16 interleaveLow(U16 a, U16 b) { return as<U16>(_mm512_unpacklo_epi16(raw(a), raw(b))); }
  static U16 interleaveHigh(U16 a, U16 b) { return as<U16>(_mm512_unpackhi_epi16(raw(a), raw(b))); }
  static U16 shuffleBytes(U16 bytes, U16 order) {
    return as<U16>(_mm512_shuffle_epi8(raw(bytes), raw(order)));
  }
  static U16 chooseByBit(U16 selector, int bit, U16 ifClear, U16 ifSet) {
    const __mmask32 isSet = _mm512_test_epi16_mask(raw(selector), _mm512_set1_epi16(1 << bit));
    return as<U16>(_mm512_mask_blend_epi16(isSet, raw(ifClear), raw(ifSet)));
  }

  // Of lanes that are not 0.
  static U16 leadingZeros(U16 values) {
    // The count exists only for 32-bit elements. An even lane is moved to the top of its element
    // first, while an odd lane is there already. Were an odd lane 0, its count would run on into
    // the even lane below, which is why lanes must not be 0.
    const U32 even = as<U32>(_mm512_lzcnt_epi32(raw(as<U32>(values) << 16)));
    const U32 odd = as<U32>(_mm512_lzcnt_epi32(raw(values)));
    return as<U16>(even | odd << 16);
  }
  static U16 shiftLeft(U16 values, U16 shift) {
    return as<U16>(_mm512_sllv_epi16(raw(values), raw(shift)));
  }
  static U16 shiftLeftDouble(U16 high, U16 low, U16 shift) {
    // Shifts the 32 bits of `high` and `low` together and keeps the upper 16, so the top bits of
    // `low` move into `high`.
    return as<U16>(_mm512_shldv_epi16(raw(high), raw(low), raw(shift)));
  }

  static U16 min(U16 a, U16 b) { return as<U16>(_mm512_min_epu16(raw(a), raw(b))); }
  static U16 max(U16 a, U16 b) { return as<U16>(_mm512_max_epu16(raw(a), raw(b))); }
  static U16 select(U16 mask, U16 ifSet, U16 ifClear) {
    // 0xCA is the truth table of "mask ? ifSet : ifClear" and works bit by bit. Avx2 chooses whole
    // bytes by their top bit, so the two agree for lanes that are all ones or all zeros.
    return as<U16>(_mm512_ternarylogic_epi32(raw(mask), raw(ifSet), raw(ifClear), 0xCA));
  }
  static uint32_t negativeLanes(U16 values) { return _mm512_movepi16_mask(raw(values)); }
  static uint16_t* appendLanes(uint16_t* end, U16 values, uint32_t chosen) {
    // Bit 0 of `chosen` stands for the first lane, and the chosen lanes keep their order. All 32
    // lanes are stored, so there must be room beyond the end returned.
    storeVector(end, _mm512_maskz_compress_epi16(chosen, raw(values)));
    return end + _mm_popcnt_u32(chosen);
  }
};

}  // namespace

constexpr LaneKernels kAvx512LaneKernels = {.laneCount = Avx512::kLanes,
                                            .scalarLanes = 2,
                                            .load = BlockSlicer<Avx512>::load,
                                            .sumErrorTerms = BlockSlicer<Avx512>::sumErrorTerms,
                                            .modelPlane = PlaneModeler<Avx512>::modelPlane,
                                            .codeRounds = LaneMqCoder<Avx512>::codeRounds};

}  // namespace velzo::j2k::enc::cpu
