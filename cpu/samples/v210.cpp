/*
 * Unpacks v210 rows into three planes of signed coefficients. `parseV210` picks the number type
 * once, `unpackRows` steps through the rows, and `unpackRow` runs over the same source row once
 * for each component, taking that component's samples out of every group by its table of slots.
 */
#include "cpu/samples/v210.h"

#include <array>
#include <bit>
#include <cstring>

namespace velzo::j2k::enc::cpu {
namespace {

constexpr size_t kSamplesPerWord = 3;
constexpr uint32_t kBitDepth = 10;

using Group = std::array<uint32_t, 4>;

// Which of a group's twelve samples belong to each component.
constexpr std::array<uint8_t, 6> kLuma{1, 3, 5, 7, 9, 11};
constexpr std::array<uint8_t, 3> kBlueChroma{0, 4, 8};
constexpr std::array<uint8_t, 3> kRedChroma{2, 6, 10};

template <class T, auto kSlots>
void unpackRow(const uint8_t* source, const V210Component& component, size_t row) {
  const uint32_t upshift = component.upshift;
  auto unpack = [upshift](const uint8_t* packed, Coefficient* target, size_t count) {
    Group group;
    std::memcpy(group.data(), packed, sizeof(group));
    for (size_t index = 0; index < count; ++index) {
      // Slot 7 is in word 7 / 3 = 2, and starts there at bit 7 % 3 * 10 = 10.
      const uint32_t word = group[kSlots[index] / kSamplesPerWord];
      const uint32_t sample =
          (word >> kSlots[index] % kSamplesPerWord * kBitDepth) % (1 << kBitDepth);
      // The subtraction wraps in unsigned arithmetic and turns signed in the cast: with an upshift
      // of 2, sample 0 becomes -2048 and sample 1023 becomes 2044.
      const auto value = static_cast<int32_t>((sample - (1 << (kBitDepth - 1))) << upshift);
      target[index] = std::bit_cast<Coefficient>(static_cast<T>(value));
    }
  };
  Coefficient* target = component.destination[row];
  size_t left = component.width;
  for (; left >= kSlots.size(); left -= kSlots.size()) {
    unpack(source, target, kSlots.size());
    source += sizeof(Group);
    target += kSlots.size();
  }
  // A luma width of 8 leaves 2 samples here. All 16 bytes of their group are still read, but only
  // the 2 coefficients are written.
  if (left) unpack(source, target, left);
}

template <class T>
void unpackRows(const uint8_t* source, size_t pitch, uint32_t rowCount,
                std::span<const V210Component, kJointComponents> components) {
  for (size_t row = 0; row < rowCount; ++row, source += pitch) {
    unpackRow<T, kLuma>(source, components[0], row);
    unpackRow<T, kBlueChroma>(source, components[1], row);
    unpackRow<T, kRedChroma>(source, components[2], row);
  }
}

}  // namespace

void parseV210(const void* source, size_t pitch, uint32_t rowCount, bool reversible,
               std::span<const V210Component, kJointComponents> components) {
  const auto unpack = reversible ? unpackRows<int32_t> : unpackRows<float>;
  unpack(static_cast<const uint8_t*>(source), pitch, rowCount, components);
}

}  // namespace velzo::j2k::enc::cpu
