// The compiler's vector types, in which every kernel is written once for all widths.
#pragma once

#include <cstring>

#include "common/namespaces.h"

namespace velzo::j2k::enc::cpu {

template <class T, size_t kBytes>
struct VectorType {
  typedef T Type __attribute__((vector_size(kBytes)));
};

template <class T, size_t kBytes>
using VectorOf = typename VectorType<T, kBytes>::Type;

// These are always inlined, so that no instruction set is left with another's copy.

template <class Vector>
[[gnu::always_inline]] inline Vector loadVector(const void* source) {
  Vector vector;
  std::memcpy(&vector, source, sizeof(vector));
  return vector;
}

template <class Vector>
[[gnu::always_inline]] inline void storeVector(void* target, Vector vector) {
  std::memcpy(target, &vector, sizeof(vector));
}

// The same bits in lanes of another type.
template <class To, class From>
[[gnu::always_inline]] inline To as(From vector) {
  return reinterpret_cast<To>(vector);
}

}  // namespace velzo::j2k::enc::cpu
