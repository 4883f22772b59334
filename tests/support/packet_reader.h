// Reads packets far enough to know their lengths (T.800 B.10), for the codestream check.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace velzo::test {

// Checks throughout this header report through here, so malformed data ends in an exception and no
// caller has to test a result.
inline void require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(std::string("Codestream check: ") + what);
}

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t remaining() const { return bytes_.size(); }
  std::span<const uint8_t> rest() const { return bytes_; }

  // The count is checked before the span is cut, as cutting beyond its end is undefined. The
  // result points into the caller's bytes, which must outlive it.
  std::span<const uint8_t> take(size_t count) {
    require(count <= bytes_.size(), "data ends too early");
    const auto taken = bytes_.first(count);
    bytes_ = bytes_.subspan(count);
    return taken;
  }

  // Big-endian: the bytes 0x12 0x34 give 0x1234. Beyond four bytes the first ones are shifted out.
  uint32_t number(size_t bytes) {
    uint32_t value = 0;
    for (uint8_t byte : take(bytes)) value = value << 8 | byte;
    return value;
  }

 private:
  std::span<const uint8_t> bytes_;
};

class HeaderBits {
 public:
  explicit HeaderBits(ByteReader& reader) : reader_(reader) {}

  uint32_t read(uint32_t count = 1) {
    uint32_t value = 0;
    for (; count > 0; --count) {
      if (left_ == 0) nextByte();
      value = value << 1 | (byte_ >> --left_ & 1);
    }
    return value;
  }

  // A header whose last byte is 0xFF is followed by one more byte, which must be consumed although
  // no bit of it was asked for. Otherwise the reader would stand one byte too early.
  void finish() {
    if (byte_ == 0xFF) nextByte();
  }

 private:
  void nextByte() {
    // This must look at the previous byte before the next line replaces it. After 0xFF only seven
    // bits count, and the check below demands that the eighth is zero.
    left_ = byte_ == 0xFF ? 7 : 8;
    byte_ = reader_.number(1);
    require(byte_ >> left_ == 0, "a packet header lacks a stuffed bit");
  }

  ByteReader& reader_;
  uint32_t byte_ = 0;
  uint32_t left_ = 0;
};

// Nodes keep what earlier calls learned, so no bit is read twice and a later call with a higher
// threshold goes on from there.
class TagTreeReader {
 public:
  TagTreeReader(uint32_t width, uint32_t height)
      : rootLevel_(std::bit_width(std::max({width, height, 1u}) - 1)) {}

  // Reads until it is known whether a leaf's value lies below the threshold.
  bool isBelow(HeaderBits& bits, uint32_t x, uint32_t y, uint32_t threshold) {
    uint32_t least = 0;
    for (uint32_t level = rootLevel_ + 1; level-- > 0;) {
      Node& node = nodes_[{level, x >> level, y >> level}];
      // A node's value is at least that of its parent, so the bound found above is carried down
      // without reading bits.
      node.least = std::max(node.least, least);
      // A 0 raises the bound by one and a 1 settles the value. With a threshold of 2, the bits 0 1
      // give the known value 1.
      while (!node.isKnown && node.least < threshold) {
        node.isKnown = bits.read();
        node.least += !node.isKnown;
      }
      least = node.least;
    }
    return least < threshold;
  }

 private:
  struct Node {
    uint32_t least = 0;
    bool isKnown = false;
  };

  uint32_t rootLevel_;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, Node> nodes_;
};

struct PacketContent {
  uint32_t passes = 0;
  std::vector<uint32_t> lengths;  // One for each code-block that contributes.
};

// The code-blocks of one band in one precinct.
class BandReader {
 public:
  BandReader(uint32_t columns, uint32_t rows)
      : columns_(columns),
        inclusion_(columns, rows),
        zeroBitPlanes_(columns, rows),
        blocks_(size_t{columns} * rows) {}

  void readHeader(HeaderBits& bits, uint32_t layer, PacketContent& content) {
    for (uint32_t index = 0; index < blocks_.size(); ++index) {
      Block& block = blocks_[index];
      const uint32_t x = index % columns_, y = index / columns_;
      if (!(block.isIncluded ? bits.read() : inclusion_.isBelow(bits, x, y, layer + 1))) continue;
      // The call also consumes the bits of the tree, and is needed just once, when a block first
      // contributes.
      require(block.isIncluded || zeroBitPlanes_.isBelow(bits, x, y, kMaxZeroBitPlanes),
              "a code-block lacks too many bit-planes");
      block.isIncluded = true;
      const uint32_t passes = readPassCount(bits);
      while (bits.read()) ++block.lblock;
      content.passes += passes;
      // The width grows with the passes: 5 passes and an lblock of 3 give 3 + 3 - 1 = 5 bits.
      content.lengths.push_back(bits.read(block.lblock + std::bit_width(passes) - 1));
    }
  }

 private:
  static constexpr uint32_t kMaxZeroBitPlanes = 38;

  struct Block {
    bool isIncluded = false;
    uint32_t lblock = 3;
  };

  // Table B.4: a field of all ones leads on to the next.
  static uint32_t readPassCount(HeaderBits& bits) {
    // The bits 1, 1, 01 give 1 + 1 + 1 + 1 = 4 passes. With all fields full but for the break, the
    // sum ends at 164.
    uint32_t count = 1;
    for (uint32_t width : {1, 1, 2, 5, 7}) {
      const uint32_t field = bits.read(width);
      count += field;
      if (field != (1u << width) - 1) break;
    }
    return count;
  }

  uint32_t columns_;
  TagTreeReader inclusion_;
  TagTreeReader zeroBitPlanes_;
  std::vector<Block> blocks_;
};

}  // namespace velzo::test
