// A code-block's codeword as if it had been terminated at a truncation point. The coded bytes
// themselves stay as they are, so rate control can try one end after another.
#pragma once

#include "codestream/codestream_writer.h"
#include "codestream/layer_contribution.h"
#include "codestream/mq_terminator.h"

namespace velzo::j2k::enc::common {

// How much of a codeword the packets up to some layer carry.
struct Contribution {
  uint32_t bytes = 0;
  uint8_t passes = 0;
};

class Codeword {
 public:
  Codeword(const uint8_t* bytes, const TruncationRecord& end) : bytes_(bytes), end_(end) {}

  Contribution whole() const { return {terminatedLength(end_), end_.passCount}; }

  // For a layer that stops at an earlier point. A last byte of 0xFF could form a marker with
  // whatever follows, and a decoder that runs out of bytes supplies it anyway.
  Contribution upTo(const TruncationRecord& point) const {
    const uint32_t length = std::min(continuedLength(point), terminatedLength(end_));
    return {at(length - 1) == kMarkerPrefix ? length - 1 : length, point.passCount};
  }

  void write(CodestreamWriter& writer, uint32_t begin, uint32_t end) const {
    const uint32_t split = std::clamp(settledLength(), begin, end);
    writer.putBytes({bytes_ + begin, split - begin});
    if (split == end) return;
    const Tail tail = this->tail();
    for (uint32_t index = split; index < end; ++index) writer.putByte(tail[tailIndex(index)]);
  }

 private:
  // Termination may change the last coded byte, and adds to it.
  using Tail = std::array<uint8_t, 1 + MqTerminator::kMaxBytes>;

  uint32_t settledLength() const { return saturatingSub(end_.length, 1); }
  uint32_t tailIndex(uint32_t index) const { return index + 1 - end_.length; }

  Tail tail() const {
    Tail tail{};
    MqTerminator::writeTail(tail.data(), end_.mqState, end_.length == 0);
    return tail;
  }

  uint8_t at(uint32_t index) const {
    return index < settledLength() ? bytes_[index] : tail()[tailIndex(index)];
  }

  const uint8_t* bytes_;
  const TruncationRecord& end_;
};

}  // namespace velzo::j2k::enc::common
