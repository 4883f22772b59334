// The vector types in which the lane kernels are written, at any width.
//
// A kernel is a template over an instruction set `Isa`, which derives from Vectors and adds the few
// operations that have no operator. An Isa has internal linkage, and so has all that is made of it.
#pragma once

#include <string.h>

#include "common/namespaces.h"

namespace velzo::j2k::enc::cpu {

template <size_t kBytes>
struct Vectors {
  typedef uint8_t U8 __attribute__((vector_size(kBytes)));
  typedef uint16_t U16 __attribute__((vector_size(kBytes)));
  typedef int16_t I16 __attribute__((vector_size(kBytes)));
  typedef uint32_t U32 __attribute__((vector_size(kBytes)));
  typedef int32_t I32 __attribute__((vector_size(kBytes)));
  typedef uint64_t U64 __attribute__((vector_size(kBytes)));
  typedef float F32 __attribute__((vector_size(kBytes)));

  static constexpr uint32_t kWords = kBytes / sizeof(uint64_t);
  static constexpr uint32_t kLanes = kBytes / sizeof(uint16_t);
  // A piece of a bitmap is as many samples as a vector has bytes. A vector holds eight pieces.
  static constexpr uint32_t kPieceSamples = kBytes;
  static constexpr uint32_t kPieceColumns = kBytes / 4;
};

// Marks a byte that stands for no symbol.
inline constexpr uint8_t kNoSymbol = 0x80;

template <class Vector>
[[gnu::always_inline]] inline Vector loadVector(const void* source) {
  Vector vector;
  memcpy(&vector, source, sizeof(vector));
  return vector;
}

template <class Vector>
[[gnu::always_inline]] inline void storeVector(void* target, Vector vector) {
  memcpy(target, &vector, sizeof(vector));
}

template <class To, class From>
[[gnu::always_inline]] inline To as(From vector) {
  return reinterpret_cast<To>(vector);
}

}  // namespace velzo::j2k::enc::cpu
