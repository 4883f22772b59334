// The MQ arithmetic coder (T.800 Annex C). It never terminates: see MqTerminator.
#pragma once

#include <array>
#include <span>

#include "codestream/coding_contexts.h"
#include "codestream/mq_terminator.h"
#include "cpu/tier1/codeblock.h"

namespace velzo::j2k::enc::cpu {

// The three passes of a bit-plane code at most a bit and a sign for each sample, and an interrupted
// run adds two decisions to its column of four.
inline constexpr uint32_t kMaxPlaneSymbols =
    kMaxCodeblockArea / kStripeRows * (2 * kStripeRows + 2);
// A symbol shifts out at most 15 bits, and two bytes in a row hold at least that many.
inline constexpr uint32_t kMaxPlaneBytes = 2 * kMaxPlaneSymbols;

// A context's state is its index into kMqStates, with this bit if its more probable symbol is 1.
inline constexpr uint8_t kMpsBit = 0x80;

struct MqRegisters {
  uint32_t snapshot() const {
    return MqTerminator::snapshot(a, c, ct, static_cast<uint8_t>(lastByte));
  }

  uint32_t a = 0x8000;
  uint32_t c = 0;
  uint32_t ct = 12;
  // Held back while a carry may reach it. At first it is the reserved byte before the codeword.
  uint32_t lastByte = 0;
};

struct MqEncoder {
  MqEncoder();

  // Writes the bytes that become final, and returns their end.
  uint8_t* codeSymbols(std::span<const uint8_t> symbols, uint8_t* bytes);

  MqRegisters registers;
  std::array<uint8_t, kContextCount> contexts;
};

}  // namespace velzo::j2k::enc::cpu
