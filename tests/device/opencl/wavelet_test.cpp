// The wavelet kernel against the whole-signal lifting of T.800 F.4.
#include <bit>
#include <random>

#include "device/opencl/dwt.h"
#include "tests/device/opencl/backend_test.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

using Words = std::vector<uint32_t>;

// Works out on the host what each band should hold and compares it, bit for bit, with what the
// kernel leaves in a device buffer. The lifting runs over a whole level in place, columns first
// and then rows, and that one result serves every strip the level is cut into. For each strip a
// buffer is laid out with the input rows and the four bands, and after the kernel has run the
// entire buffer is compared. A changed input word or a write into the padding therefore fails too.
// Padding and space for output start as this word.
constexpr uint32_t kUntouched = 0xDEADBEEF;

// Replaces each sample at positions of the given parity by step(sample, sum of its neighbours).
template <class T>
void liftAll(std::vector<T>& signal, uint32_t origin, uint32_t parity, auto step) {
  const size_t last = signal.size() - 1;
  // Parity is that of the position in the level, not of the index: with origin 1 and parity 1 the
  // first sample replaced is index 0. Both neighbours have the other parity, so working in place
  // never reads a sample that this step has already replaced.
  for (size_t i = (origin + parity) % 2; i <= last; i += 2) {
    // At either end the one existing neighbour counts twice, which takes at least two samples.
    signal[i] = step(signal[i], signal[i == 0 ? 1 : i - 1] + signal[i == last ? i - 1 : i + 1]);
  }
}

void filter(std::vector<int32_t>& signal, uint32_t origin) {
  // The odd positions go first because the even ones are lifted from their results. At origin 0,
  // 10 20 30 becomes 10 0 30: 20 - (40 >> 1) is 0, and (0 + 2) >> 2 adds nothing to the ends.
  liftAll(signal, origin, 1, [](int32_t x, int32_t sum) { return x - (sum >> 1); });
  liftAll(signal, origin, 0, [](int32_t x, int32_t sum) { return x + ((sum + 2) >> 2); });
}

void filter(std::vector<float>& signal, uint32_t origin) {
  uint32_t parity = 1;
  for (const float weight : {-1.5861343f, -0.052980117f, 0.8829111f, 0.44350687f}) {
    liftAll(signal, origin, parity, [=](float x, float sum) { return x + weight * sum; });
    parity ^= 1;
  }
  liftAll(signal, origin, 0, [](float x, float) { return x * 0.8128931f; });
  liftAll(signal, origin, 1, [](float x, float) { return x * 1.2301741f; });
}

template <class T>
void transformLine(uint32_t* first, size_t count, size_t stride, uint32_t origin) {
  std::vector<T> signal(count);
  for (size_t i = 0; i < count; ++i) signal[i] = std::bit_cast<T>(first[i * stride]);
  // A lone sample has no neighbour to lift from: it is kept at an even origin and doubled at an
  // odd one.
  if (count > 1) {
    filter(signal, origin);
  } else if (origin % 2 != 0) {
    signal[0] *= 2;
  }
  for (size_t i = 0; i < count; ++i) first[i * stride] = std::bit_cast<uint32_t>(signal[i]);
}

// The bands stay interleaved.
template <class T>
Words transformed(Words level, const Rect& area) {
  const size_t width = area.width();
  for (size_t x = 0; x < width; ++x) transformLine<T>(&level[x], area.height(), width, area.y0);
  for (size_t y = 0; y < area.height(); ++y) transformLine<T>(&level[y * width], width, 1, area.x0);
  return level;
}

class Wavelet : public BackendTest, public testing::WithParamInterface<bool> {
 protected:
  void check(Point origin, Size size, uint32_t stripRows = UINT32_MAX) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " at " << origin.x << ","
                                    << origin.y << " in strips of " << stripRows);
    const Rect area = {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
    Words level(area.area());
    for (uint32_t& word : level) {
      const int32_t sample = std::uniform_int_distribution(-1 << 20, 1 << 20)(random_);
      word = reversible_ ? sample : std::bit_cast<uint32_t>(sample / 7.0f);
    }
    const Words expected =
        reversible_ ? transformed<int32_t>(level, area) : transformed<float>(level, area);
    // The last strip takes what is left: 13 rows in strips of 4 make 4, 4, 4 and 1.
    for (uint32_t row = 0, rows; row < size.height; row += rows) {
      rows = std::min(stripRows, size.height - row);
      checkStrip({area, row, row + rows, reversible_}, level, expected);
    }
  }

 private:
  // The input holds only the rows that may be read, at one end of the buffer or the other: reading
  // more is an overrun for Oclgrind.
  void checkStrip(DeviceEncoderDWT::Arguments strip, const Words& level, const Words& interleaved) {
    const Rect& area = strip.area;
    const uint32_t width = area.width();
    const uint32_t margin = DeviceEncoderDWT::margin(reversible_);
    const uint32_t top = saturatingSub(strip.firstRow, margin);
    const uint32_t bottom = std::min(strip.endRow + margin, area.height());

    Words memory;
    Words expected;
    const auto placeInput = [&] {
      // The offset is that of the strip's first row, so the margin above it lies at lower
      // addresses. It has to be computed before the insertion below moves the end of memory.
      strip.input = {(memory.size() + (strip.firstRow - top) * width) * kCoefficientBytes, width};
      for (Words* words : {&memory, &expected}) {
        words->insert(words->end(), level.begin() + top * width, level.begin() + bottom * width);
      }
    };
    const bool inputFirst = random_() % 2 == 0;
    if (inputFirst) placeInput();
    for (uint32_t band = 0; band < strip.outputs.size(); ++band) {
      // A band row has at most (width + 1) / 2 samples, so at least one word of padding follows
      // it. The pitch differs from band to band, so that using another band's pitch shows.
      const uint32_t pitch = width / 2 + 2 + band;
      strip.outputs[band] = {expected.size() * kCoefficientBytes, pitch};
      for (uint32_t y = strip.firstRow; y < strip.endRow; ++y) {
        // The band's upper bit is the parity of its rows and its lower bit that of its columns,
        // both counted from the level's origin. With x0 = 1, band 0 starts at column 1, which is
        // position 2.
        if ((area.y0 + y) % 2 != band / 2) continue;
        const size_t rowEnd = expected.size() + pitch;
        for (uint32_t x = (area.x0 + band) % 2; x < width; x += 2)
          expected.push_back(interleaved[y * width + x]);
        expected.resize(rowEnd, kUntouched);
      }
    }
    // Brings memory to the length of expected, so that input placed last lands at the same offset
    // in both.
    memory.resize(expected.size(), kUntouched);
    if (!inputFirst) placeInput();

    const auto buffer = objects_.createDeviceBuffer(memory.size() * kCoefficientBytes);
    upload(*buffer, 0, memory);
    dwt_.transform(strip, *buffer, queue_);
    ASSERT_EQ(download<uint32_t>(*buffer, 0, memory.size()), expected)
        << "from row " << strip.firstRow;
  }

  const bool reversible_ = GetParam();
  OpenCLEncoderDWT dwt_{objects_};
  std::mt19937 random_;
};

// The last origin is odd and close to the top of 32 bits, yet leaves room for the sizes used
// below.
constexpr Point kParities[] = {{0, 0}, {1, 0}, {0, 1}, {0xFFFF0001, 0xFFFF0001}};

TEST_P(Wavelet, SmallLevelsMirrorRepeatedly) {
  const uint32_t limit = test::runsOnOclgrind() ? 2 : 7;
  for (const Point origin : kParities) {
    for (uint32_t width = 1; width <= limit; ++width) {
      for (uint32_t height = 1; height <= limit; ++height) check(origin, {width, height});
    }
  }
  EXPECT_EQ(test::opencl_layer::callCount("clBuildProgram"), 2u) << "for buffers and this filter";
}

TEST_P(Wavelet, SmallStripsReadOnlyTheirMargins) {
  // The last strip of each level is a single row, which leaves two of the four bands without rows.
  check({1, 1}, {5, 13}, 4);
  check({0, 0}, {253, 13}, 6);
}

TEST_P(Wavelet, WorkGroupsMeetWithoutSeams) {
  for (const Point origin : kParities) {
    for (const uint32_t width : {247, 248, 249, 251, 252, 253, 504}) check(origin, {width, 9});
    for (const uint32_t height : {84, 104, 105, 336, 701}) check(origin, {3, height});
    check(origin, {300, 301}, 128);
  }
}

INSTANTIATE_TEST_SUITE_P(Reversible, Wavelet, testing::Bool());

}  // namespace
}  // namespace velzo::j2k::enc::device::OpenCL
