// Loads a vector of containers into the top bytes of its words. Where they lie close together, as
// in the predefined layouts, two byte shuffles do it for any data type, byte order and stride.
#pragma once

#include <immintrin.h>

#include <cstring>

#include "cpu/lanes.h"
#include "cpu/samples/sample_cursor.h"

namespace velzo::j2k::enc::cpu {
namespace {

// A shuffle fills a group of lanes from a window of kWindow bytes. An index of kNoByte gives 0.
template <size_t N>
struct ByteShuffle;

constexpr uint8_t kNoByte = 0x80;

#ifdef __SSE4_1__
template <>
struct ByteShuffle<4> {
  using Words = Lanes<4>::Words;
  static constexpr size_t kWindow = 16;

  static Words pick(const uint8_t* window, size_t, Words indices) {
    return Words(_mm_shuffle_epi8(__m128i(Lanes<4>::load(window)), __m128i(indices)));
  }
};
#endif

#ifdef __AVX2__
template <>
struct ByteShuffle<8> {
  using Words = Lanes<8>::Words;
  static constexpr size_t kWindow = 16;

  static Words pick(const uint8_t* window, size_t groupStep, Words indices) {
    const __m256i windows = _mm256_set_m128i(__m128i(Lanes<4>::load(window + groupStep)),
                                             __m128i(Lanes<4>::load(window)));
    return Words(_mm256_shuffle_epi8(windows, __m256i(indices)));
  }
};
#endif

#ifdef __AVX512VBMI__
template <>
struct ByteShuffle<16> {
  using Words = Lanes<16>::Words;
  static constexpr size_t kWindow = 64;

  static Words pick(const uint8_t* window, size_t, Words indices) {
    return Words(_mm512_maskz_permutexvar_epi8(~_mm512_movepi8_mask(__m512i(indices)),
                                               __m512i(indices), __m512i(Lanes<16>::load(window))));
  }
};
#endif

template <size_t N>
class ContainerLoader {
 public:
  using Words = typename Lanes<N>::Words;

  ContainerLoader(const SampleCursor& cursor, size_t width) : step_(cursor.stepX) {
    if (step_ == 0 || step_ > kMaxStep || width < N) return;
    // The second window ends with the group's last container.
    const size_t groupBytes = (kGroup - 1) * step_ + cursor.containerSize;
    secondWindow_ = groupBytes > kWindow ? groupBytes - kWindow : 0;
    planShuffles(cursor.containerSize, cursor.bigEndian);

    const size_t rowBytes = (width - 1) * step_ + cursor.containerSize;
    const size_t bytesRead = (N - kGroup) * step_ + secondWindow_ + kWindow;
    if (rowBytes >= bytesRead) end_ = ((rowBytes - bytesRead) / (N * step_) + 1) * N;
  }

  // Only the vectors before this position have their windows inside the row.
  size_t end() const { return end_; }

  Words load(const uint8_t* row, size_t x) const {
    const uint8_t* const window = row + x * step_;
    return ByteShuffle<N>::pick(window, kGroup * step_, first_) |
           ByteShuffle<N>::pick(window + secondWindow_, kGroup * step_, second_);
  }

 private:
  static constexpr size_t kWordSize = sizeof(Coefficient);
  static constexpr size_t kWindow = ByteShuffle<N>::kWindow;
  static constexpr size_t kGroup = kWindow / kWordSize;
  static constexpr size_t kMaxStep = 2 * kWordSize;

  void planShuffles(size_t size, bool bigEndian) {
    uint8_t indices[2][sizeof(Words)];
    std::memset(indices, kNoByte, sizeof(indices));
    for (size_t lane = 0; lane < N; ++lane) {
      for (size_t byte = 0; byte < size; ++byte) {
        const size_t from = lane % kGroup * step_ + byte;
        const size_t to = (lane + 1) * kWordSize - (bigEndian ? byte + 1 : size - byte);
        const bool inSecond = from >= kWindow;
        indices[inSecond][to] = static_cast<uint8_t>(inSecond ? from - secondWindow_ : from);
      }
    }
    first_ = Lanes<N>::load(indices[0]);
    second_ = Lanes<N>::load(indices[1]);
  }

  size_t step_;
  size_t end_ = 0;
  size_t secondWindow_ = 0;
  Words first_{};
  Words second_{};
};

}  // namespace
}  // namespace velzo::j2k::enc::cpu
