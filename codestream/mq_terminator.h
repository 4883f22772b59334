// Ends an MQ codeword after any recorded pass (FLUSH, T.800 C.2.9). The block coders never
// terminate: they leave a snapshot of their registers at each truncation point.
#pragma once

#include "common/namespaces.h"

namespace velzo::j2k::enc::common {

class MqTerminator {
 public:
  // The most that termination appends, and so the room that a codeword needs after its end.
  static constexpr uint32_t kMaxBytes = 2;

  // What replaces the end of a codeword that is cut at a snapshot.
  struct Tail {
    uint8_t lastByte;  // The byte written last before the cut, if there is one.
    uint8_t bytes[kMaxBytes];
    uint8_t count;  // How many of `bytes` belong to the codeword: it never ends in 0xFF.
  };

  // Bits 28 to 31 hold CT, the others C after SETBITS. That leaves C's low byte all ones, so it
  // carries the last byte written (0 if none), which a later carry may change in the codeword.
  static constexpr uint32_t snapshot(uint32_t a, uint32_t c, uint32_t ct, uint8_t lastByte) {
    uint32_t filled = c | 0xFFFF;
    if (filled >= c + a) filled -= 0x8000;
    return ((filled ^ lastByte) & kRegisterMask) | ct << kCounterShift;
  }

  static constexpr Tail tail(uint32_t snapshot, bool nothingWritten) {
    uint32_t c = ((snapshot & kRegisterMask) | 0xFF) << (snapshot >> kCounterShift);
    Tail result{};
    result.lastByte = nothingWritten ? 0 : static_cast<uint8_t>(~snapshot);
    result.bytes[0] = byteOut(c, result.lastByte);
    result.bytes[1] = byteOut(c, result.bytes[0]);
    result.count = result.bytes[1] == 0xFF ? 1 : 2;
    return result;
  }

  static constexpr uint8_t terminationBytes(uint32_t snapshot, bool nothingWritten) {
    return tail(snapshot, nothingWritten).count;
  }

  // Terminates in place and returns the number of bytes added. `last` is the position of the last
  // byte before the cut; with nothing written it precedes the codeword and is left alone.
  static constexpr uint32_t writeTail(uint8_t* last, uint32_t snapshot, bool nothingWritten) {
    const Tail end = tail(snapshot, nothingWritten);
    if (!nothingWritten) last[0] = end.lastByte;
    last[1] = end.bytes[0];
    last[2] = end.bytes[1];
    return end.count;
  }

 private:
  static constexpr uint32_t kCounterShift = 28;
  static constexpr uint32_t kRegisterMask = (1u << kCounterShift) - 1;
  static constexpr uint32_t kCarry = 1u << 27;

  // BYTEOUT (T.800 C.2.8), then the shifts up to the next one.
  static constexpr uint8_t byteOut(uint32_t& c, uint8_t& previous) {
    if (previous != 0xFF && (c & kCarry)) {
      ++previous;
      c &= ~kCarry;
    }
    const uint32_t bits = previous == 0xFF ? 7 : 8;
    const auto byte = static_cast<uint8_t>(c >> (27 - bits));
    c = (c << bits) & (kCarry - 1);
    return byte;
  }
};

}  // namespace velzo::j2k::enc::common
