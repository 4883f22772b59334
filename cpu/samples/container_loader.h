// Loads rows of containers into the top bytes of words. Where they lie close together, as in every
// predefined layout, two byte shuffles do it for any data type, byte order and stride.
#pragma once

#include <immintrin.h>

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
  ContainerLoader(const SampleCursor& cursor, size_t width) : cursor_(cursor), width_(width) {
    if (cursor.stepX == 0 || cursor.stepX > kMaxStep || width < N) return;
    // The second window ends with the group's last container.
    const size_t groupBytes = (kGroup - 1) * cursor.stepX + cursor.containerSize;
    secondWindow_ = groupBytes > kWindow ? groupBytes - kWindow : 0;
    planShuffles();

    const size_t rowBytes = (width - 1) * cursor.stepX + cursor.containerSize;
    const size_t bytesRead = (N - kGroup) * cursor.stepX + secondWindow_ + kWindow;
    if (rowBytes >= bytesRead) shuffled_ = ((rowBytes - bytesRead) / (N * cursor.stepX) + 1) * N;
  }

  void load(size_t row) const {
    const size_t step = cursor_.stepX;
    const uint8_t* const source = cursor_.source + (cursor_.offset + row * cursor_.stepY);
    Coefficient* const target = cursor_.destination[row];
    const Words first = L::load(indices_[0]);
    const Words second = L::load(indices_[1]);
    for (size_t x = 0, end = shuffled_, distance = secondWindow_; x < end; x += N) {
      const uint8_t* const window = source + x * step;
      L::store(target + x, ByteShuffle<N>::pick(window, kGroup * step, first) |
                               ByteShuffle<N>::pick(window + distance, kGroup * step, second));
    }
    if (shuffled_ < width_) cursor_.loadContainers(row, shuffled_, width_);
  }

 private:
  using L = Lanes<N>;
  using Words = typename L::Words;

  static constexpr size_t kWordSize = sizeof(Coefficient);
  static constexpr size_t kWindow = ByteShuffle<N>::kWindow;
  static constexpr size_t kGroup = kWindow / kWordSize;
  static constexpr size_t kMaxStep = 2 * kWordSize;

  void planShuffles() {
    memset(indices_, kNoByte, sizeof indices_);
    const size_t size = cursor_.containerSize;
    for (size_t lane = 0; lane < N; ++lane) {
      for (size_t byte = 0; byte < size; ++byte) {
        const size_t from = lane % kGroup * cursor_.stepX + byte;
        const size_t to = (lane + 1) * kWordSize - (cursor_.isBigEndian ? byte + 1 : size - byte);
        if (from < kWindow) {
          indices_[0][to] = static_cast<uint8_t>(from);
        } else {
          indices_[1][to] = static_cast<uint8_t>(from - secondWindow_);
        }
      }
    }
  }

  const SampleCursor& cursor_;
  size_t width_;
  size_t shuffled_ = 0;  // The containers of a row whose windows lie inside it.
  size_t secondWindow_ = 0;
  uint8_t indices_[2][N * kWordSize] = {};
};

template <>
class ContainerLoader<1> {
 public:
  ContainerLoader(const SampleCursor& cursor, size_t width) : cursor_(cursor), width_(width) {}

  void load(size_t row) const { cursor_.loadContainers(row, 0, width_); }

 private:
  const SampleCursor& cursor_;
  size_t width_;
};

}  // namespace
}  // namespace velzo::j2k::enc::cpu
