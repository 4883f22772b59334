#include "cpu/tier1/mq_encoder.h"

#include "codestream/mq_states.h"

namespace velzo::j2k::enc::cpu {
namespace {

struct Transition {
  uint16_t qe;
  bool isLps;
  uint8_t next;  // The context's state if the decision renormalizes.
};

// Indexed by a context's state and the decision.
using MqStateTable = std::array<std::array<Transition, 2>, kMpsBit + kMqStates.size()>;

constexpr MqStateTable createMqStateTable() {
  MqStateTable table{};
  for (uint32_t index = 0; index < kMqStates.size(); ++index) {
    const MqState& state = kMqStates[index];
    for (const uint32_t mps : {0, 1}) {
      auto& entry = table[index + mps * kMpsBit];
      entry[mps] = {state.qe, false, static_cast<uint8_t>(state.nextMps + mps * kMpsBit)};
      entry[1 - mps] = {state.qe, true,
                        static_cast<uint8_t>(state.nextLps + (mps ^ state.switchesMps) * kMpsBit)};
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
    const Transition transition = kMqStateTable[state][symbol & 1];

    const uint32_t upper = mq.a - transition.qe;
    const uint32_t takesLower = -uint32_t{transition.isLps != (upper < transition.qe)};
    mq.a = upper ^ ((upper ^ transition.qe) & takesLower);
    mq.c += transition.qe & ~takesLower;
    state = static_cast<uint8_t>(state ^ ((state ^ transition.next) & ((mq.a >> 15) - 1)));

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
