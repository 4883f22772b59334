// The fuzzer's input, read as a host's decisions. An exhausted input gives the lowest of each.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>

namespace velzo::test {

class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : input_(data, size) {}

  bool exhausted() { return input_.remaining_bytes() == 0; }
  int between(int low, int high) { return input_.ConsumeIntegralInRange(low, high); }
  bool oneIn(int count) { return between(1, count) == count; }

  // A value that a careful host would pass, or now and then one of the extremes.
  int mostly(int low, int high) {
    if (!oneIn(16)) return between(low, high);
    return input_.PickValueInArray({low - 1, high + 1, INT_MIN, INT_MAX, 1 << 30, 65535, 65536, 0});
  }

  int64_t wide(int low, int high) {
    return oneIn(16) ? input_.ConsumeIntegral<int64_t>() : between(low, high);
  }

  int powerOfTwo(int lowLog, int highLog) {
    return oneIn(16) ? mostly(0, 40000) : 1 << between(lowLog, highLog);
  }

  float real(float usual) {
    return oneIn(8) ? __builtin_bit_cast(float, input_.ConsumeIntegral<uint32_t>()) : usual;
  }

 private:
  FuzzedDataProvider input_;
};

}  // namespace velzo::test
