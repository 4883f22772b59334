// Lookup tables that the compiler fills from a function of the index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velzo::common {

template <class Entry, size_t kSize>
constexpr std::array<Entry, kSize> tabulate(auto entryAt) {
  std::array<Entry, kSize> table{};
  for (uint32_t index = 0; index < kSize; ++index) {
    table[index] = static_cast<Entry>(entryAt(index));
  }
  return table;
}

}  // namespace velzo::common
