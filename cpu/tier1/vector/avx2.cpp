// The lane kernels in 256 bits. Byte shuffles stand in for masks, compresses and long tables.
#include <immintrin.h>

#include <cstring>

#include "cpu/tier1/vector/block_slicer.h"
#include "cpu/tier1/vector/lane_mq_coder.h"
#include "cpu/tier1/vector/plane_modeler.h"

namespace velzo::j2k::enc::cpu {
namespace {

// For each choice among eight elements, the byte shuffle that moves the chosen ones to the front.
template <uint32_t kElementBytes>
struct PackingOrders {
  // Choice 0b101 with elements of one byte gives the order 0, 2 and then zeros. The zeros only
  // repeat byte 0 behind the packed elements, where the callers' next store overwrites it.
  constexpr PackingOrders() {
    for (uint32_t choice = 0; choice < 256; ++choice) {
      uint32_t packed = 0;
      for (uint32_t byte = 0; byte < 8 * kElementBytes; ++byte) {
        if (choice >> (byte / kElementBytes) & 1) orders[choice][packed++] = byte;
      }
    }
  }

  alignas(16) uint8_t orders[256][8 * kElementBytes] = {};
};

constexpr PackingOrders<1> kBytePacking;
constexpr PackingOrders<2> kLanePacking;

// What the BlockSlicer, the PlaneModeler and the LaneMqCoder need from 256-bit vectors. A Piece
// has one bit for each byte of a vector, so it stands for 32 samples in 8 columns of four.
// topBits() turns byte masks into such bits, and toMask() turns them back.
struct Avx2 : Vectors<32> {
  using Piece = uint32_t;

  template <class Vector>
  static __m256i raw(Vector vector) {
    return as<__m256i>(vector);
  }
  static __m256i inBothHalves(__m128i half) { return _mm256_broadcastsi128_si256(half); }
  template <class Vector>
  static uint32_t topBits(Vector bytes) {
    return _mm256_movemask_epi8(raw(bytes));
  }

  // For the BlockSlicer.

  static U32 loadFirst(const uint32_t* source, uint32_t count) {
    // A full load needs no mask. In a shorter one the lanes from `count` on become 0 and their
    // memory is not touched, so the source may end there.
    if (count == kPieceColumns) return loadVector<U32>(source);
    const I32 wanted = I32{0, 1, 2, 3, 4, 5, 6, 7} < static_cast<int32_t>(count);
    return as<U32>(_mm256_maskload_epi32(reinterpret_cast<const int*>(source), raw(wanted)));
  }
  // The signed conversion overflows to just the right bits for kMaxSteps.
  static U32 wholePart(F32 values) { return as<U32>(_mm256_cvttps_epi32(values)); }
  static F32 fractionalPart(F32 values) {
    return values - _mm256_round_ps(values, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  }
  // There is no shift for single bytes. In the 16-bit one, bits of the low byte spill into the
  // high byte, but stay below its top bit, the only one that topBits() reads. For bit 5 the shift
  // is 2, which takes it to bit 7.
  static Piece bitOf(U8 bytes, int bit) { return topBits(as<U16>(bytes) << (7 - bit)); }

  // For the PlaneModeler.

  static uint32_t occupiedPieces(U64 bitmap) {
    // The comparison marks the empty pieces, so the eight bits are inverted.
    return _mm256_movemask_ps(as<F32>(as<U32>(bitmap) == 0)) ^ 0xFF;
  }
  static U8 toMask(Piece piece) {
    constexpr uint64_t kEachByte = 0x0101'0101'0101'0101;
    // Gives each sample's byte the byte of the piece that holds its bit: sample 19 gets byte 2 and
    // then tests bit 3. The shuffle cannot cross the 128-bit halves, but as the piece is repeated
    // in all 32-bit elements, bytes 2 and 3 are found in the upper half as well.
    const U16 bytes = shuffleBytes(as<U16>(U32{} + piece), as<U16>(U64{0, 1, 2, 3} * kEachByte));
    const U8 bits = as<U8>(U64{} + 0x8040'2010'0804'0201);
    return as<U8>((as<U8>(bytes) & bits) == bits);
  }
  static U8 choose(Piece where, uint8_t ifSet, uint8_t ifClear) {
    // Where the mask is set, ifClear cancels out and leaves ifSet; elsewhere ifClear remains.
    return (toMask(where) & static_cast<uint8_t>(ifSet ^ ifClear)) ^ ifClear;
  }
  static U8 addWhere(Piece where, U8 bytes, uint8_t addend) {
    // A set mask byte is -1, so subtracting it adds 1 without a further AND.
    return addend == 1 ? bytes - toMask(where) : bytes + (toMask(where) & addend);
  }

  // Appends those of eight slots that the low byte of `present` names.
  static uint8_t* appendEight(uint8_t* end, const uint8_t* slots, uint64_t present) {
    // The cast drops the higher bits, so callers may shift `present` without masking it. Eight
    // bytes are written whatever the choice, so the buffer needs that much room beyond the last
    // symbol.
    const auto choice = static_cast<uint8_t>(present);
    _mm_storeu_si64(
        end, _mm_shuffle_epi8(_mm_loadu_si64(slots), _mm_loadu_si64(kBytePacking.orders[choice])));
    return end + _mm_popcnt_u32(choice);
  }

  // The slots of a piece's columns: for each row the zero coding symbol, then the sign.
  struct ColumnSlots {
    ColumnSlots(U8 zeros, U8 signs) {
      // Unpacking works within each 128-bit half: `low` holds samples 0 to 7 and 16 to 23, `high`
      // the others. The permutes restore the order, so that `left` has columns 0 to 3 and `right`
      // has columns 4 to 7.
      const __m256i low = _mm256_unpacklo_epi8(raw(zeros), raw(signs));
      const __m256i high = _mm256_unpackhi_epi8(raw(zeros), raw(signs));
      const __m256i left = _mm256_permute2x128_si256(low, high, 0x20);
      const __m256i right = _mm256_permute2x128_si256(low, high, 0x31);
      storeVector(slots[0], left);
      storeVector(slots[4], right);
      // A slot with its top bit set is empty. Bit 8c + 2r belongs to the zero coding symbol of row
      // r in column c, and the bit above it to the sign.
      present = ~(topBits(left) | uint64_t{topBits(right)} << 32);
    }

    uint8_t* append(uint8_t* end, uint32_t column) const {
      return appendEight(end, slots[column], present >> (8 * column));
    }

    alignas(32) uint8_t slots[kPieceColumns][8];
    uint64_t present;
  };

  static uint8_t* appendSymbols(uint8_t* end, U8 symbols) {
    const uint32_t present = ~topBits(symbols);
#pragma GCC unroll 4
    for (uint32_t slot = 0; slot < kPieceSamples; slot += 8) {
      end = appendEight(end, reinterpret_cast<const uint8_t*>(&symbols) + slot, present >> slot);
    }
    return end;
  }
  static uint8_t* appendSymbols(uint8_t* end, U8 zeros, U8 signs) {
    const ColumnSlots columns(zeros, signs);
#pragma GCC unroll 8
    for (uint32_t column = 0; column < kPieceColumns; ++column) end = columns.append(end, column);
    return end;
  }
  // The symbols of a run fill their column from the top, and need no packing.
  static uint8_t* appendSymbols(uint8_t* end, U8 runs, U8 zeros, U8 signs) {
    // The AND keeps a top bit only where both slots are empty. If that holds for the whole piece,
    // the runs are all there is to append.
    if (topBits(zeros & signs) == ~0u) return appendSymbols(end, runs);
    const ColumnSlots columns(zeros, signs);
    const uint32_t present = ~topBits(runs);
#pragma GCC unroll 8
    for (uint32_t column = 0; column < kPieceColumns; ++column) {
      // Four bytes are copied each time, but the end moves only past the symbols present. The
      // column's other symbols follow its run.
      std::memcpy(end, reinterpret_cast<const uint8_t*>(&runs) + kStripeRows * column, kStripeRows);
      end += _mm_popcnt_u32(present & 0xFu << (kStripeRows * column));
      end = columns.append(end, column);
    }
    return end;
  }

  // For the LaneMqCoder.

  // A shuffle reaches eight entries, and gives 0 for a negative index. Each eight hold how they
  // differ from the eight before, so that the shuffles up to the right one add up to the entry.
  struct Table {
    static constexpr uint32_t kParts = kIdleState / 8 + 1;

    alignas(32) uint16_t parts[kParts][kLanes];
  };
  static constexpr Table makeTable(const MqLaneTable& entries) {
    Table table{};
    for (uint32_t part = 0; part < Table::kParts; ++part) {
      for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const uint32_t index = 8 * part + lane % 8;
        // Both halves get the same eight entries, because a shuffle sees only its own half.
        table.parts[part][lane] = entries[index] ^ (part > 0 ? entries[index - 8] : 0);
      }
    }
    return table;
  }
  static U16 lookUp(const Table& table, U16 state) {
    // Turns a state into the offsets of its entry's two bytes, 2s and 2s + 1. This needs the state
    // in both bytes of its lane.
    const U8 offsets = as<U8>(as<U16>(as<U8>(state) + as<U8>(state)) | 0x0100);
    U16 entries{};
#pragma GCC unroll 8
    for (uint32_t part = 0; part < Table::kParts; ++part) {
      // For state 19 the low offset is 38, then 22, 6 and -10. The shuffle uses the low four bits,
      // 6 in the first three parts, which give e3, e11 ^ e3 and e19 ^ e11. Their XOR is e19, and
      // the negative offsets of later parts add nothing.
      entries ^= shuffleBytes(loadVector<U16>(table.parts[part]),
                              as<U16>(offsets - static_cast<uint8_t>(16 * part)));
    }
    return entries;
  }

  static U16 loadEveryEighth(const uint8_t* const* rows, size_t offset) {
    // Rows 0 and 8 go into separate halves because the interleaves below also work within halves.
    return as<U16>(_mm256_set_m128i(loadVector<__m128i>(rows[8] + offset),
                                    loadVector<__m128i>(rows[0] + offset)));
  }
  static U16 interleaveLow(U16 a, U16 b) { return as<U16>(_mm256_unpacklo_epi16(raw(a), raw(b))); }
  static U16 interleaveHigh(U16 a, U16 b) { return as<U16>(_mm256_unpackhi_epi16(raw(a), raw(b))); }
  static U16 shuffleBytes(U16 bytes, U16 order) {
    return as<U16>(_mm256_shuffle_epi8(raw(bytes), raw(order)));
  }
  // Both bytes of a selector's lane are the same.
  static U16 chooseByBit(U16 selector, int bit, U16 ifClear, U16 ifSet) {
    // The blend looks at the top bit of each byte, so the shift brings the wanted bit there in
    // both.
    return as<U16>(_mm256_blendv_epi8(raw(ifClear), raw(ifSet), raw(selector << (7 - bit))));
  }

  // Of lanes that are not 0: the least of what each nibble would make it.
  static U16 leadingZeros(U16 values) {
    // Nibble 0 counts as 16, so that it loses to a nibble with a bit set. For 0x0050 the low byte
    // gives min(1, 20) + 8 = 9 and the high byte 16, so the result is 9.
    const __m256i counts =
        inBothHalves(_mm_setr_epi8(16, 3, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0));
    const U16 high = shuffleBytes(as<U16>(counts), values >> 4 & 0x0F0F);
    const U16 low = shuffleBytes(as<U16>(counts), values & 0x0F0F) + 0x0404;
    const U16 bytes = as<U16>(_mm256_min_epu8(raw(high), raw(low))) + 0x0008;
    // The shift puts 0 into the upper byte, so the minimum leaves a clean 16-bit count.
    return as<U16>(_mm256_min_epu8(raw(bytes), raw(bytes >> 8)));
  }
  static U16 powerOfTwo(U16 exponent) {
    const __m256i powers = inBothHalves(_mm_set_epi64x(0, 0x8040'2010'0804'0201));
    // The low byte looks up the exponent and the high byte the exponent ^ 8, and indices 8 to 15
    // find 0. Exponent 10 gives 0 and 4, which is 0x0400.
    return shuffleBytes(as<U16>(powers), (exponent | exponent << 8) ^ 0x0800);
  }
  // AVX2 cannot shift 16-bit lanes by separate amounts, so a product with a power of two does it.
  static U16 shiftLeft(U16 values, U16 shift) { return values * powerOfTwo(shift); }
  static U16 shiftLeftDouble(U16 high, U16 low, U16 shift) {
    // The upper half of the product holds the bits shifted out of `low`: 0xC000 by 2 gives
    // 0x30000, so 3 moves into `high`.
    return shiftLeft(high, shift) | as<U16>(_mm256_mulhi_epu16(raw(low), raw(powerOfTwo(shift))));
  }

  static U16 min(U16 a, U16 b) { return as<U16>(_mm256_min_epu16(raw(a), raw(b))); }
  static U16 max(U16 a, U16 b) { return as<U16>(_mm256_max_epu16(raw(a), raw(b))); }
  static U16 select(U16 mask, U16 ifSet, U16 ifClear) {
    return as<U16>(_mm256_blendv_epi8(raw(ifClear), raw(ifSet), raw(mask)));
  }
  static uint32_t negativeLanes(U16 values) {
    // Packing saturates but keeps the signs, which leaves one byte and so one bit for each lane.
    // Packing the two halves into one 128-bit vector keeps the lanes in order.
    return _mm_movemask_epi8(_mm_packs_epi16(_mm256_castsi256_si128(raw(values)),
                                             _mm256_extracti128_si256(raw(values), 1)));
  }
  static uint16_t* appendLanes(uint16_t* end, U16 values, uint32_t chosen) {
    auto append = [&](__m128i half, uint8_t choice) {
      // Stores eight lanes whatever the choice, so there must be room beyond the end returned.
      storeVector(end, _mm_shuffle_epi8(half, loadVector<__m128i>(kLanePacking.orders[choice])));
      end += _mm_popcnt_u32(choice);
    };
    append(_mm256_castsi256_si128(raw(values)), static_cast<uint8_t>(chosen));
    append(_mm256_extracti128_si256(raw(values), 1), static_cast<uint8_t>(chosen >> 8));
    return end;
  }
};

}  // namespace

constexpr LaneKernels kAvx2LaneKernels = {.laneCount = Avx2::kLanes,
                                          .scalarLanes = 3,
                                          .load = BlockSlicer<Avx2>::load,
                                          .sumErrorTerms = BlockSlicer<Avx2>::sumErrorTerms,
                                          .modelPlane = PlaneModeler<Avx2>::modelPlane,
                                          .codeRounds = LaneMqCoder<Avx2>::codeRounds};

}  // namespace velzo::j2k::enc::cpu
