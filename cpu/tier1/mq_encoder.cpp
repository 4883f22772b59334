#include "cpu/tier1/mq_encoder.h"

#include "codestream/mq_states.h"

namespace velzo::j2k::enc::cpu {
namespace {

struct Transition {
  uint16_t qe;
  int8_t isLps;  // As a mask.
  uint8_t next;  // The context's state if the decision renormalizes.
};

// Indexed by the decision and a context's state.
using MqStateTable = std::array<std::array<Transition, 2 * kMpsBit>, 2>;

constexpr MqStateTable createMqStateTable() {
  MqStateTable table{};
  for (uint32_t index = 0; index < kMqStates.size(); ++index) {
    const MqState& state = kMqStates[index];
    for (const uint32_t mps : {0, 1}) {
      const uint32_t from = index + mps * kMpsBit;
      table[mps][from] = {state.qe, 0, static_cast<uint8_t>(state.nextMps + mps * kMpsBit)};
      table[1 - mps][from] = {
          state.qe, -1, static_cast<uint8_t>(state.nextLps + (mps ^ state.switchesMps) * kMpsBit)};
    }
  }
  return table;
}

constexpr MqStateTable kMqStateTable = createMqStateTable();

// BYTEOUT (T.800 C.2.8). Returns the byte that is now final.
uint8_t byteOut(MqRegisters& mq) {
  constexpr uint32_t kCarryShift = 27;
  if (mq.lastByte != 0xFF) {
    mq.lastByte += mq.c >> kCarryShift;
    mq.c &= (1u << kCarryShift) - 1;
  }
  const auto finalByte = static_cast<uint8_t>(mq.lastByte);
  mq.ct = finalByte == 0xFF ? 7 : 8;
  mq.lastByte = mq.c >> (kCarryShift - mq.ct);
  mq.c &= (1u << (kCarryShift - mq.ct)) - 1;
  return finalByte;
}

}  // namespace

MqEncoder::MqEncoder() {
  for (uint8_t context = 0; context < kContextCount; ++context) {
    contexts[context] = initialMqState(context);
  }
}

// CODEMPS and CODELPS in one, with masks: their branches cannot be predicted.
uint8_t* MqEncoder::codeSymbols(std::span<const uint8_t> symbols, uint8_t* bytes) {
  MqRegisters mq = registers;
  for (const uint8_t symbol : symbols) {
    uint8_t& state = contexts[symbol >> 1];
    const uint32_t before = state;
    const Transition& transition = kMqStateTable[symbol & 1][before];

    const uint32_t qe = transition.qe;
    const uint32_t upper = mq.a - qe;
    const uint32_t keepsState = static_cast<int16_t>(upper) >> 15 & ~transition.isLps;
    state = static_cast<uint8_t>(transition.next ^ ((transition.next ^ before) & keepsState));

    // The MPS gets the larger sub-interval.
    const uint32_t takesLower = transition.isLps ^ -uint32_t{upper < qe};
    mq.a = upper ^ ((upper ^ qe) & takesLower);
    mq.c += qe & ~takesLower;

    uint32_t shift = __builtin_clz(mq.a) - 16;
    mq.a <<= shift;
    while (shift >= mq.ct) {
      shift -= mq.ct;
      mq.c <<= mq.ct;
      *bytes++ = byteOut(mq);
    }
    mq.c <<= shift;
    mq.ct -= shift;
  }
  registers = mq;
  return bytes;
}

}  // namespace velzo::j2k::enc::cpu
