// A coded code-block as tier 2 receives it, from the CPU and from a device alike.
#pragma once

#include <span>

#include "codestream/geometry.h"
#include "common/memory/shared_bytes.h"

namespace velzo::j2k::enc::common {

inline constexpr uint32_t kMaxBitPlanes = 32;

// A place where the codeword may end: after a cleanup pass.
struct TruncationRecord {
  float slope = 0;       // Bytes per unit of distortion removed, on the convex hull.
  uint32_t mqState = 0;  // The coder's snapshot, from which MqTerminator ends the codeword.
  uint32_t length = 0;   // Without the termination bytes.
  uint8_t passCount = 0;
  uint8_t terminationBytes = 0;
};

struct CodedBlock {
  uint32_t tile = 0;
  uint16_t component = 0;
  uint8_t resolution = 0;
  BandType band = BandType::LL;
  Point position;  // Its first sample, in band coordinates.
  uint8_t magnitudeBitPlanes = 0;
  uint8_t bitPlanes = 0;

  // Tier 2 takes a reference for as long as it needs the codeword. May be null without passes.
  SharedBytes* data = nullptr;
  uint64_t dataOffset = 0;

  // In coding order and without the empty point. Where no rate limit applies, only the last counts.
  std::span<const TruncationRecord> truncations;
  // After device rate control, for each layer how many of the truncations it reaches; else empty.
  std::span<const uint8_t> layerEnds;
};

// A batch of coded code-blocks of one image.
class CodedBlockSource {
 public:
  virtual uint32_t count() const = 0;
  // The spans stay valid until the next call.
  virtual CodedBlock block(uint32_t index) = 0;

 protected:
  ~CodedBlockSource() = default;
};

}  // namespace velzo::j2k::enc::common
