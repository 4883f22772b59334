// Every variant of the sample readers against T.800 Annex G, on formats drawn at random. The
// buffers hold not a byte to spare, so the address sanitizer sees any read outside them.
#include "cpu/samples/sample_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <random>

#include "cpu/samples/v210.h"
#include "tests/cpu/instruction_sets.h"

namespace velzo::j2k::enc::cpu {
namespace {

// Fills the output buffers before a kernel runs. Whole buffers are compared afterwards, so a write
// to a place that should stay alone shows up as a difference.
constexpr Coefficient kUntouched = 0xDEADBEEF;

// One randomly drawn sample format, a buffer that just holds its samples, and a slow reader that
// serves as the reference for the kernels.
struct Plane {
  Plane(std::mt19937& random, Size size) {
    auto between = [&](int low, int high) {
      return std::uniform_int_distribution(low, high)(random);
    };
    format.dataType = static_cast<SampleDataType>(between(1, 5));
    // Three draws in four give a usual stride of 1 to 4. The rest range from -3 to 9, so rows may
    // run backwards or, at 0, repeat one sample.
    format.strideX = between(0, 3) ? between(1, 4) : between(-3, 9);
    // Half of the planes store their rows in the opposite direction. The last term leaves a gap of
    // up to three samples between rows.
    format.strideY = (between(0, 1) ? 1 : -1) * (size.width * format.strideX + between(0, 3));
    format.bitDepth = between(1, 32);
    format.bitShift = between(0, 1) ? between(0, 32) : 0;
    format.isSigned = between(0, 1);
    // Depth and upshift together never exceed 32 bits, so the shifted sample still fits int32_t.
    upshift = between(0, 3) ? 0 : between(0, 32 - format.bitDepth);

    const int64_t spanX = (size.width - 1) * format.strideX;
    const int64_t spanY = (size.height - 1) * format.strideY;
    // Moves the start so that the lowest sample reached has index 0. With width 3 and strideX -2,
    // spanX is -4 and adds 4 to the offset, so x = 2 reads index 0.
    format.offset = -std::min<int64_t>(spanX, 0) - std::min<int64_t>(spanY, 0);
    // The distance between the two extreme samples, plus one. Width 3, height 2 and strides 2 and
    // 7 give 4 + 7 + 1 = 12 samples.
    bytes.resize((std::abs(spanX) + std::abs(spanY) + 1) * bytesPerSample(format.dataType));
    for (uint8_t& byte : bytes) byte = random();
  }

  int32_t sample(uint32_t x, uint32_t y) const {
    const uint32_t size = bytesPerSample(format.dataType);
    const bool bigEndian =
        format.dataType == SampleDataType::U16Be || format.dataType == SampleDataType::U32Be;
    const size_t first = (format.offset + x * format.strideX + y * format.strideY) * size;
    int64_t value = 0;
    for (uint32_t byte = 0; byte < size; ++byte) {
      // Builds the value from its most significant byte down, which a little-endian type stores
      // last.
      value = value * 256 + bytes[first + (bigEndian ? byte : size - 1 - byte)];
    }
    // Extends the sign of the stored word, so that the right shift below brings in copies of its
    // top bit. A one-byte 0x80 becomes -128.
    if (value >> (8 * size - 1)) value -= int64_t{1} << 8 * size;
    const int64_t half = int64_t{1} << (format.bitDepth - 1);
    value = value >> format.bitShift & (2 * half - 1);
    // An unsigned sample is centred on zero, and a signed one gets its sign from the top bit of
    // its depth. At depth 8, 200 becomes 72 if unsigned and -56 if signed.
    value -= !format.isSigned ? half : value >= half ? 2 * half : 0;
    return static_cast<int32_t>(value * (int64_t{1} << upshift));
  }

  ComponentFormat format;
  uint32_t upshift = 0;
  std::vector<uint8_t> bytes;
};

using Pixel = std::array<Coefficient, 3>;

Pixel integers(int64_t a, int64_t b, int64_t c) {
  return {static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c)};
}
// Keeps the bit patterns, so floats are compared exactly, without a tolerance.
Pixel floats(float a, float b, float c) { return std::bit_cast<Pixel>(std::array{a, b, c}); }

struct Kind {
  // A pointer to a data member: it selects the same entry from the kernel table of whichever
  // instruction set is being tested.
  SampleKernels::Parser* SampleKernels::*parser;
  size_t components;
  Pixel (*expected)(int64_t red, int64_t green, int64_t blue);
};

constexpr Kind kKinds[] = {
    {&SampleKernels::parseComponentInt, 1, integers},
    {&SampleKernels::parseComponentFloat, 1,
     [](int64_t r, int64_t, int64_t) { return floats(r, 0, 0); }},
    {&SampleKernels::parseComponentsRct, 3,
     [](int64_t r, int64_t g, int64_t b) {
       // The sum wraps to 32 bits before the shift. Three samples of 2^31 - 1 add up to 2^33 - 4,
       // which wraps to -4 and gives -1.
       return integers(static_cast<int32_t>(r + 2 * g + b) >> 2, b - g, r - g);
     }},
    {&SampleKernels::parseComponentsIct, 3,
     [](int64_t r, int64_t g, int64_t b) {
       // The grouping of the terms decides the rounding, and the results must match to the last
       // bit.
       return floats(r * 0.299f + g * 0.587f + b * 0.114f, b * 0.5f - (g * 0.33126f + r * 0.16875f),
                     r * 0.5f - g * 0.41869f - b * 0.08131f);
     }},
};

void checkKernel(const SampleKernels& kernels, const Kind& kind, const Plane (&planes)[3],
                 Point origin, Size size) {
  // The spare column at the end of a row reveals a kernel that writes past the width.
  const size_t stride = size.width + 1;
  std::vector<std::vector<Coefficient>> actual(3, std::vector(stride * size.height, kUntouched));
  // Copied before the kernel runs, so the spare column and the components that this kind leaves
  // out are expected to stay untouched.
  auto expected = actual;
  SampleCursor cursors[3];
  for (size_t c = 0; c < kind.components; ++c) {
    cursors[c] = {planes[c].bytes.data(), planes[c].format, planes[c].upshift, origin,
                  Rows{actual[c].data(), stride}};
  }
  (kernels.*kind.parser)(cursors, size);

  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      auto sample = [&](size_t c) { return planes[c].sample(origin.x + x, origin.y + y); };
      const Pixel pixel = kind.expected(sample(0), sample(1), sample(2));
      for (size_t c = 0; c < kind.components; ++c) expected[c][y * stride + x] = pixel[c];
    }
  }
  ASSERT_EQ(actual, expected);
}

TEST(SampleKernels, ReadAnyFormatAtAnyVectorWidth) {
  std::mt19937 random(1);
  // ASSERT_EQ in checkKernel only leaves that function, so the loop itself has to look for a
  // failure.
  for (uint32_t round = 0; round < 600 && !HasFailure(); ++round) {
    // Mostly 0, at times 1: x is 1 when round % 7 is 5 or 6, and y is 1 when round % 11 is 9 or
    // 10.
    const Point origin{round % 7 / 5, round % 11 / 9};
    const Size size{1 + round % 150, 2};
    // The planes include the skipped origin, so the buffers end where the last sample ends.
    const Size whole{origin.x + size.width, origin.y + size.height};
    const Plane planes[] = {{random, whole}, {random, whole}, {random, whole}};
    for (InstructionSet set : runnableInstructionSets()) {
      SCOPED_TRACE(testing::Message() << "round " << round << " set " << static_cast<int>(set));
      for (const Kind& kind : kKinds) {
        checkKernel(SampleKernels::forInstructionSet(set), kind, planes, origin, size);
      }
    }
  }
}

TEST(V210, UnpacksAPartialGroupAndNoMore) {
  // The samples count up from 500, with the padding bits set.
  std::vector<uint32_t> frame(4);
  for (uint32_t word = 0; word < 4; ++word) {
    const uint32_t first = 500 + 3 * word;
    // Three 10-bit samples per word, the first in the lowest bits. Word 0 holds 500, 501 and 502.
    frame[word] = first | (first + 1) << 10 | (first + 2) << 20 | 3u << 30;
  }
  using Row = std::array<float, 6>;
  std::array<Coefficient, 6> rows[3] = {};
  const V210Component components[] = {
      {{rows[0].data()}, 5}, {{rows[1].data()}, 3}, {{rows[2].data()}, 3}};
  parseV210(frame.data(), 128, 1, false, components);
  // 512 is subtracted: the samples 501, 503, 505, 507 and 509 give -11 to -3. The sixth, 511,
  // would give -1, but only five were asked for, so its place stays 0.
  EXPECT_EQ(std::bit_cast<Row>(rows[0]), (Row{-11, -9, -7, -5, -3, 0}));
  EXPECT_EQ(std::bit_cast<Row>(rows[1]), (Row{-12, -8, -4, 0, 0, 0}));
  EXPECT_EQ(std::bit_cast<Row>(rows[2]), (Row{-10, -6, -2, 0, 0, 0}));
}

}  // namespace
}  // namespace velzo::j2k::enc::cpu
