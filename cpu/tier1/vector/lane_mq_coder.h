// The MQ coder (T.800 Annex C) for a different block in each 16-bit lane of a vector.
#pragma once

#include "codestream/mq_states.h"
#include "cpu/tier1/vector/isa.h"
#include "cpu/tier1/vector/lane_kernels.h"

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
    uint16_t log[kLogDrainSize + (2 * kRoundSymbols + 1) * Isa::kLanes];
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
      finished = Isa::negativeLanes(roundsLeft - 1);
      if (logEnd >= log + kLogDrainSize) logEnd = drain(log, logEnd, lanes.bytes);
    }
    drain(log, coder.updateC(logEnd), lanes.bytes);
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
  static constexpr int kCarryShift = 27 - 16;  // In the high half of C.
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

  void save(MqLanes& lanes) {
    storeLastState();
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

  // All ones in the lanes whose top bit is set.
  static U16 ifNegative(U16 values) { return as<U16>(as<I16>(values) >> 15); }

  [[gnu::always_inline]] U16 storedState(U16 symbol) const {
    auto choose = [&](int bit, U16 ifClear, U16 ifSet) __attribute__((always_inline)) {
      return Isa::chooseByBit(symbol, bit, ifClear, ifSet);
    };
    const U16* pairs = contexts_;
    const U16 first = choose(3, choose(2, pairs[0], pairs[1]), choose(2, pairs[2], pairs[3]));
    const U16 second = choose(3, choose(2, pairs[4], pairs[5]), choose(2, pairs[6], pairs[7]));
    const U16 pair = choose(5, choose(4, first, second), choose(2, pairs[8], pairs[9]));
    return pickByte(pair, symbol >> 1 & kBothBytes);
  }

  [[gnu::always_inline]] void storeLastState() {
#pragma GCC unroll 10
    for (uint32_t pair = 0; pair < kContextPairs; ++pair) {
      const uint16_t own = codingSymbol(2 * pair, 0) | codingSymbol(2 * pair + 1, 0) << 8;
      const auto isOwn = as<U8>(lastContext_) == as<U8>(U16{} + own);
      contexts_[pair] = as<U16>(isOwn ? as<U8>(lastState_) : as<U8>(contexts_[pair]));
    }
  }

  // A state is stored a step late, so that picking out the next need not wait for it.
  [[gnu::always_inline]] U16 switchContext(U16 symbol) {
    const U16 context = symbol & ~(U16{} + kBothBytes);
    const U16 state = context == lastContext_ ? lastState_ : storedState(symbol);
    storeLastState();
    lastContext_ = context;
    return state;
  }

  // C runs a step behind A, so that its work is ready while A's is still waiting for a table.
  [[gnu::always_inline]] uint16_t* codeSymbol(U16 symbol, uint16_t* log) {
    const U16 state = switchContext(symbol);
    log = updateC(log);
    updateA(symbol, state);
    return log;
  }

  // CODEMPS and CODELPS. Each step waits for the last, so nothing on that path is a comparison:
  // sign bits are quicker to act on.
  [[gnu::always_inline]] void updateA(U16 symbol, U16 state) {
    const U16 qe = Isa::lookUp(kQe, state);
    const U16 isLps = ifNegative(state ^ symbol << 7);
    const U16 next = pickByte(Isa::lookUp(kSuccessors, state), isLps & kBothBytes) ^
                     (state & kMpsBit * kBothBytes);

    const U16 upper = a_ - qe;
    lastState_ = Isa::select(ifNegative(upper & ~isLps), state, next);

    // The MPS gets the larger sub-interval.
    const U16 smaller = Isa::min(upper, qe);
    const U16 interval = Isa::select(isLps, smaller, Isa::max(upper, qe));
    addend_ = qe & ~(isLps ^ ifNegative(smaller - qe));
    shift_ = Isa::leadingZeros(interval);
    a_ = Isa::shiftLeft(interval, shift_);
  }

  [[gnu::always_inline]] uint16_t* updateC(uint16_t* log) {
    cLow_ += addend_;
    cHigh_ = cLow_ < addend_ ? cHigh_ + 1 : cHigh_;
    return renormalize(shift_, log);
  }

  // RENORME and BYTEOUT for nearly all steps: those in which no lane puts out 0xFF, or two bytes.
  [[gnu::always_inline]] uint16_t* renormalize(U16 shift, uint16_t* log) {
    const U16 excess = shift - ct_;
    const U16 isDue = ~ifNegative(excess);
    const U16 byteBits = isDue & 8;
    const U16 nextCt = byteBits - excess;
    const U16 atByteOut = Isa::shiftLeftDouble(cHigh_, cLow_, ct_);
    const U16 finalByte = lastByte_ + (atByteOut >> kCarryShift);
    if (__builtin_expect(Isa::negativeLanes((nextCt - 1) | (isDue & (0xFE - finalByte))), 0)) {
      return renormalizeByteByByte(shift, log);
    }
    lastByte_ = Isa::select(isDue, atByteOut >> (kCarryShift - 8) & 0xFF, lastByte_);
    // The byte leaves three bits behind, and the excess follows them. Other lanes keep all.
    cHigh_ = Isa::shiftLeftDouble(cHigh_, cLow_, shift) & (Isa::shiftLeft(byteBits, excess) - 1);
    cLow_ = Isa::shiftLeft(cLow_, shift);
    ct_ = nextCt;
    return logBytes(finalByte, isDue, log);
  }

  [[gnu::always_inline]] uint16_t* renormalizeByteByByte(U16 shift, uint16_t* log) {
    for (;;) {
      const U16 toByteOut = Isa::min(shift, ct_);
      cHigh_ = Isa::shiftLeftDouble(cHigh_, cLow_, toByteOut);
      cLow_ = Isa::shiftLeft(cLow_, toByteOut);
      ct_ -= toByteOut;
      shift -= toByteOut;
      const U16 isDue = ifNegative(ct_ - 1);
      if (Isa::negativeLanes(isDue) == 0) return log;
      log = logBytes(byteOut(isDue), isDue, log);
    }
  }

  // Returns the bytes that are now final.
  [[gnu::always_inline]] U16 byteOut(U16 isDue) {
    const U16 carried = lastByte_ + (cHigh_ >> kCarryShift);
    const U16 c = lastByte_ == 0xFF ? cHigh_ : cHigh_ & ((1 << kCarryShift) - 1);
    const U16 stuffs = ifNegative(0xFE - carried);
    const U16 nextByte = Isa::select(stuffs, c >> (kCarryShift - 7), c >> (kCarryShift - 8));
    lastByte_ = Isa::select(isDue, nextByte, lastByte_);
    cHigh_ &= ~isDue | (stuffs & 0xF) | 0x7;
    ct_ += isDue & (stuffs + 8);
    return Isa::min(carried, U16{} + 0xFF);
  }

  static uint16_t* logBytes(U16 bytes, U16 isDue, uint16_t* log) {
    return Isa::appendLanes(log, bytes | laneNumbers() << 8, Isa::negativeLanes(isDue));
  }

  U16 a_, cLow_, cHigh_, ct_, lastByte_;
  U16 contexts_[kContextPairs];

  // What the last step has left to do. The context is the symbol of its decision 0.
  U16 lastContext_ = ~U16{};
  U16 lastState_{};
  U16 addend_{};
  U16 shift_{};
};

}  // namespace velzo::j2k::enc::cpu
