// What the block coder's instruction sets have in common.
//
// A kernel is a template over an instruction set `Isa`, which derives from Vectors and adds the few
// operations that have no operator. An Isa has internal linkage, and so has all that is made of it.
#pragma once

#include "cpu/tier1/codeblock.h"
#include "cpu/vectors.h"

namespace velzo::j2k::enc::cpu {

template <size_t kBytes>
struct Vectors {
  using U8 = VectorOf<uint8_t, kBytes>;
  using U16 = VectorOf<uint16_t, kBytes>;
  using I16 = VectorOf<int16_t, kBytes>;
  using U32 = VectorOf<uint32_t, kBytes>;
  using I32 = VectorOf<int32_t, kBytes>;
  using U64 = VectorOf<uint64_t, kBytes>;
  using F32 = VectorOf<float, kBytes>;

  static constexpr uint32_t kWords = kBytes / sizeof(uint64_t);
  static constexpr uint32_t kLanes = kBytes / sizeof(uint16_t);
  // A piece of a bitmap is as many samples as a vector has bytes. A vector holds eight pieces.
  static constexpr uint32_t kPieceSamples = kBytes;
  static constexpr uint32_t kPieceColumns = kBytes / kStripeRows;
};

// Marks a byte that stands for no symbol.
inline constexpr uint8_t kNoSymbol = 0x80;

}  // namespace velzo::j2k::enc::cpu
