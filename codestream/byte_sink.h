// Big-endian fields, markers and packet-header bits over anything that takes single bytes. What
// writes a codestream also measures it, by running against a ByteCounter.
#pragma once

#include <span>

#include "codestream/markers.h"

namespace velzo::j2k::enc::common {

// Derived provides putByte().
template <class Derived>
class ByteSink {
 public:
  void putU8(uint32_t value) { static_cast<Derived*>(this)->putByte(static_cast<uint8_t>(value)); }
  void putU16(uint32_t value) {
    putU8(value >> 8);
    putU8(value);
  }
  void putU32(uint32_t value) {
    putU16(value >> 16);
    putU16(value);
  }

  void putMarker(Marker marker) { putU16(static_cast<uint16_t>(marker)); }
  // The marker and length field of a segment with so many bytes of parameters.
  void beginSegment(Marker marker, size_t parameterBytes) {
    putMarker(marker);
    putU16(static_cast<uint32_t>(parameterBytes + sizeof(uint16_t)));
  }

  // A value of at most `count` bits, the most significant first. A byte after 0xFF takes only
  // seven (T.800 B.10.1).
  void putBits(uint64_t value, uint32_t count) {
    bits_ = bits_ << count | value;
    bitCount_ += count;
    while (bitCount_ >= bitsPerByte_) {
      bitCount_ -= bitsPerByte_;
      const auto byte = static_cast<uint32_t>(bits_ >> bitCount_) & ((1u << bitsPerByte_) - 1);
      bitsPerByte_ = byte == kMarkerPrefix ? 7 : 8;
      putU8(byte);
    }
  }
  void putBit(bool bit) { putBits(bit, 1); }
  // Without a branch, for conditions that follow no pattern.
  void putBitsIf(bool condition, uint64_t value, uint32_t count) {
    putBits(value * condition, count * condition);
  }

  // Ends a packet header, never with 0xFF.
  void flushBits() {
    if (bitCount_ > 0) putBits(0, bitsPerByte_ - bitCount_);
    if (bitsPerByte_ < 8) putBits(0, bitsPerByte_);
  }

 protected:
  void resetBits() {
    bitCount_ = 0;
    bitsPerByte_ = 8;
  }

 private:
  uint64_t bits_ = 0;  // The lowest `bitCount_` wait for their byte; up to 56 more fit at once.
  uint32_t bitCount_ = 0;
  uint32_t bitsPerByte_ = 8;
};

// A 32-bit field whose value is filled in later. Those of a codestream are numbered in order.
using FieldId = size_t;

class ByteCounter : public ByteSink<ByteCounter> {
 public:
  void putByte(uint8_t) { ++offset_; }
  void putBytes(std::span<const uint8_t> bytes) { offset_ += bytes.size(); }
  FieldId reserveU32() {
    putU32(0);
    return 0;
  }

  uint64_t offset() const { return offset_; }

 private:
  uint64_t offset_ = 0;
};

}  // namespace velzo::j2k::enc::common
