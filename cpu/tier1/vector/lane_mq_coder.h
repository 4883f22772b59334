// The MQ coder (T.800 Annex C) for a different block in each 16-bit lane of a vector.
#pragma once

#include "codestream/mq_states.h"
#include "cpu/tier1/vector/lane_kernels.h"
#include "cpu/tier1/vector/vectors.h"

namespace velzo::j2k::enc::cpu {

// By the index of a state. The entry of kIdleState is 0.
using MqLaneTable = std::array<uint16_t, 64>;

template <class Entry>
constexpr MqLaneTable tabulateMqStates(Entry entry) {
  static_assert(kIdleState == kMqStates.size());
  MqLaneTable table{};
  for (size_t index = 0; index < kMqStates.size(); ++index) table[index] = entry(kMqStates[index]);
  return table;
}

// The contexts' states stay in vectors and are picked out with masks, which is several times faster
// than gathering and scattering them. Symbols and states are held twice, in both bytes of a lane.
template <class Isa>
class LaneMqCoder {
 public:
  static uint32_t codeRounds(MqLanes& lanes) {
    LaneMqCoder coder(lanes);
    U16 roundsLeft = loadVector<U16>(lanes.roundsLeft);
    uint16_t log[kLogDrainSize + 2 * kRoundSymbols * Isa::kLanes];
    uint16_t* logEnd = log;
    size_t offset = 0;
    uint32_t finished = 0;
    while (finished == 0) {
      U16 pairs[kRoundSymbols / 2];
      transposeRound(lanes.symbols, offset, pairs);
#pragma GCC unroll 1
      for (const U16& pair : pairs) {
        logEnd = coder.codeSymbol(pickByte(pair, U16{}), logEnd);
        logEnd = coder.codeSymbol(pickByte(pair, U16{} + kBothBytes), logEnd);
      }
      offset += kRoundSymbols;
      roundsLeft -= 1;
      finished = Isa::lanesEqual(roundsLeft, U16{});
      if (finished != 0 || logEnd >= log + kLogDrainSize) logEnd = drain(log, logEnd, lanes.bytes);
    }
    for (uint32_t lane = 0; lane < Isa::kLanes; ++lane) lanes.symbols[lane] += offset;
    storeVector(lanes.roundsLeft, roundsLeft);
    coder.save(lanes);
    return finished;
  }

 private:
  using U8 = typename Isa::U8;
  using U16 = typename Isa::U16;
  using I16 = typename Isa::I16;

  static constexpr uint16_t kBothBytes = 0x0101;
  // The bytes of all lanes go to one log, each under the number of its lane.
  static constexpr uint32_t kLogDrainSize = 1024;

  static constexpr auto kQe =
      Isa::makeTable(tabulateMqStates([](MqState state) { return state.qe; }));
  // After an MPS in the low byte, after an LPS in the high one; kMpsBit says "switch".
  static constexpr auto kSuccessors = Isa::makeTable(tabulateMqStates([](MqState state) {
    return static_cast<uint16_t>(state.nextMps | (state.nextLps + state.switchesMps * kMpsBit)
                                                     << 8);
  }));

  explicit LaneMqCoder(const MqLanes& lanes)
      : a_(loadVector<U16>(lanes.a)),
        cLow_(loadVector<U16>(lanes.cLow)),
        cHigh_(loadVector<U16>(lanes.cHigh)),
        ct_(loadVector<U16>(lanes.ct)),
        lastByte_(loadVector<U16>(lanes.lastByte)) {
#pragma GCC unroll 10
    for (uint32_t pair = 0; pair < kContextPairs; ++pair) {
      contexts_[pair] = loadVector<U16>(lanes.contexts[pair]);
    }
  }

  void save(MqLanes& lanes) const {
    storeVector(lanes.a, a_);
    storeVector(lanes.cLow, cLow_);
    storeVector(lanes.cHigh, cHigh_);
    storeVector(lanes.ct, ct_);
    storeVector(lanes.lastByte, lastByte_);
#pragma GCC unroll 10
    for (uint32_t pair = 0; pair < kContextPairs; ++pair) {
      storeVector(lanes.contexts[pair], contexts_[pair]);
    }
  }

  static U16 laneNumbers() {
    U16 numbers{};
#pragma GCC unroll 32
    for (uint16_t lane = 0; lane < Isa::kLanes; ++lane) numbers[lane] = lane;
    return numbers;
  }

  // Fills each lane with its low byte, or where `high` is kBothBytes with its high one.
  static U16 pickByte(U16 bytes, U16 high) {
    return Isa::shuffleBytes(bytes, (laneNumbers() & 7) * (2 * kBothBytes) | high);
  }

  // From a row of symbols for each lane to a vector for each two steps: 8 by 8 in every 128 bits.
  static void transposeRound(const uint8_t* const* symbols, size_t offset, U16 (&pairs)[8]) {
    U16 rows[8];
#pragma GCC unroll 8
    for (uint32_t row = 0; row < 8; ++row) rows[row] = Isa::loadEveryEighth(symbols + row, offset);
    U16 mixed[8];
    interleaveHalves(rows, mixed);
    interleaveHalves(mixed, rows);
    interleaveHalves(rows, pairs);
  }

  [[gnu::always_inline]] static void interleaveHalves(const U16 (&from)[8], U16 (&to)[8]) {
#pragma GCC unroll 4
    for (uint32_t row = 0; row < 4; ++row) {
      to[2 * row] = Isa::interleaveLow(from[row], from[row + 4]);
      to[2 * row + 1] = Isa::interleaveHigh(from[row], from[row + 4]);
    }
  }

  static uint16_t* drain(uint16_t* log, const uint16_t* end, uint8_t** bytes) {
#pragma GCC unroll 4
    for (const uint16_t* entry = log; entry != end; ++entry) {
      *bytes[*entry >> 8]++ = static_cast<uint8_t>(*entry);
    }
    return log;
  }

  [[gnu::always_inline]] U16 stateOf(U16 symbol) const {
    const auto choose = [&](int bit, U16 ifClear, U16 ifSet) __attribute__((always_inline)) {
      return Isa::chooseByBit(symbol, bit, ifClear, ifSet);
    };
    const U16* pairs = contexts_;
    const U16 first = choose(3, choose(2, pairs[0], pairs[1]), choose(2, pairs[2], pairs[3]));
    const U16 second = choose(3, choose(2, pairs[4], pairs[5]), choose(2, pairs[6], pairs[7]));
    const U16 pair = choose(5, choose(4, first, second), choose(2, pairs[8], pairs[9]));
    return pickByte(pair, symbol >> 1 & kBothBytes);
  }

  [[gnu::always_inline]] void setState(U16 symbol, U16 state) {
    const U8 context = as<U8>(symbol & 0xFEFE);
#pragma GCC unroll 10
    for (uint32_t pair = 0; pair < kContextPairs; ++pair) {
      const uint16_t own = codingSymbol(2 * pair, 0) | codingSymbol(2 * pair + 1, 0) << 8;
      contexts_[pair] =
          as<U16>(context == as<U8>(U16{} + own) ? as<U8>(state) : as<U8>(contexts_[pair]));
    }
  }

  // CODEMPS and CODELPS.
  [[gnu::always_inline]] uint16_t* codeSymbol(U16 symbol, uint16_t* log) {
    const U16 state = stateOf(symbol);
    const U16 qe = Isa::lookUp(kQe, state);
    const U16 isLps = as<U16>(as<I16>(state ^ symbol << 7) >> 15);
    const U16 next = pickByte(Isa::lookUp(kSuccessors, state), isLps & kBothBytes) ^
                     (state & kMpsBit * kBothBytes);

    // The MPS gets the larger sub-interval.
    const U16 upper = a_ - qe;
    const U16 takesLower = isLps ^ as<U16>(upper < qe);
    const U16 interval = takesLower != 0 ? qe : upper;
    setState(symbol, as<I16>(interval) < 0 ? state : next);

    const U16 addend = qe & ~takesLower;
    cLow_ += addend;
    cHigh_ = cLow_ < addend ? cHigh_ + 1 : cHigh_;
    return renormalize(interval, log);
  }

  // RENORME. Few symbols shift far enough for a second byte.
  [[gnu::always_inline]] uint16_t* renormalize(U16 interval, uint16_t* log) {
    U16 shift = Isa::leadingZeros(interval);
    a_ = Isa::shiftLeft(interval, shift);
    do {
      const U16 toByte = shift < ct_ ? shift : ct_;
      shiftC(toByte);
      shift -= toByte;
      log = byteOut(log);
    } while (__builtin_expect(Isa::anyAtLeast(shift, ct_), false));
    shiftC(shift);
    return log;
  }

  [[gnu::always_inline]] void shiftC(U16 shift) {
    cHigh_ = Isa::shiftLeftDouble(cHigh_, cLow_, shift);
    cLow_ = Isa::shiftLeft(cLow_, shift);
    ct_ -= shift;
  }

  // BYTEOUT, in the lanes whose CT has run out. It concerns only the high half of C.
  [[gnu::always_inline]] uint16_t* byteOut(uint16_t* log) {
    constexpr int kCarryShift = 27 - 16;
    const U16 carried = lastByte_ + (cHigh_ >> kCarryShift);
    const U16 finalByte = carried < 0xFF ? carried : 0xFF;
    const U16 c = lastByte_ == 0xFF ? cHigh_ : cHigh_ & ((1 << kCarryShift) - 1);
    const auto stuffs = carried >= 0xFF;
    const U16 nextByte = stuffs ? c >> (kCarryShift - 7) : c >> (kCarryShift - 8);
    const U16 bits = stuffs ? U16{} + 7 : U16{} + 8;
    const U16 kept = stuffs ? cHigh_ & 0xF : cHigh_ & 0x7;

    log = Isa::appendWhereZero(log, finalByte | laneNumbers() << 8, ct_);
    const auto due = ct_ == 0;
    lastByte_ = due ? nextByte : lastByte_;
    cHigh_ = due ? kept : cHigh_;
    ct_ = due ? bits : ct_;
    return log;
  }

  U16 a_, cLow_, cHigh_, ct_, lastByte_;
  U16 contexts_[kContextPairs];
};

}  // namespace velzo::j2k::enc::cpu
