// Integer rounding that cannot overflow on the way to a result that fits.
#pragma once

#include <concepts>
#include <type_traits>

#include "common/namespaces.h"

namespace velzo::common {

template <std::unsigned_integral T>
constexpr T ceilDiv(T value, std::type_identity_t<T> divisor) {
  return value / divisor + (value % divisor != 0);
}

template <std::unsigned_integral T>
constexpr T roundDown(T value, std::type_identity_t<T> multiple) {
  return value - value % multiple;
}

template <std::unsigned_integral T>
constexpr T roundUp(T value, std::type_identity_t<T> multiple) {
  return ceilDiv(value, multiple) * multiple;
}

constexpr uint64_t threeQuarters(uint64_t value) { return value / 4 + value / 2; }

// The absolute value, of the most negative number too.
constexpr uint64_t magnitude(int64_t value) {
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// A difference that stops at 0.
template <std::unsigned_integral T>
constexpr T saturatingSub(T value, std::type_identity_t<T> amount) {
  return value > amount ? value - amount : 0;
}

// For sizes: a result that stops at the largest value is then refused by whoever checks it.
constexpr uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

constexpr uint64_t saturatingMul(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// The room for `count` elements: an array's first block fits exactly, and later ones double.
constexpr uint64_t grownCapacity(uint64_t capacity, uint64_t count) {
  if (capacity == 0) return count;
  while (capacity < count) capacity = saturatingMul(capacity, 2);
  return capacity;
}

}  // namespace velzo::common
