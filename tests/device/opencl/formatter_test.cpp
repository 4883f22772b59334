// The formatter's kernels against sample-by-sample arithmetic on the host.
#include "device/opencl/formatter.h"

#include <bit>
#include <functional>
#include <random>

#include "tests/device/opencl/backend_test.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

using Pixel = std::array<int32_t, 3>;
using Coefficients = std::array<uint32_t, 3>;

constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr uint32_t kSourceOffset = 3;
constexpr uint32_t kSourceBytes = 8192;

class Formatter : public BackendTest {
 protected:
  using Operation = void (OpenCLEncoderFormatter::*)(const DeviceEncoderFormatter::Arguments&,
                                                     const BufferTable&, DeviceTaskQueue&);

  Formatter() {
    for (uint8_t& byte : source_) byte = random_();
    upload(*userBuffer_, kSourceOffset, source_);
  }

  uint32_t draw(uint32_t low, uint32_t high) {
    return std::uniform_int_distribution(low, high)(random_);
  }

  // Any type, depth and shift, and rows or columns that may run backwards.
  void drawJob(Size size, bool reversible) {
    job_ = {{kUserSamplesBuffer, kSourceOffset}, size, reversible};
    for (auto& [format, upshift, target] : job_.components) {
      format.dataType = SampleDataType{draw(1, 5)};
      format.offset = kSourceBytes / 8 + draw(0, 9);
      format.strideX = int64_t{draw(0, 4)} - 1;
      format.strideY = int64_t{draw(0, 160)} - 80;
      format.bitDepth = draw(1, 32);
      format.bitShift = draw(0, 3) == 0 ? 32 : draw(0, 12);
      format.isSigned = draw(0, 1);
      upshift = reversible ? draw(0, std::min(3, 32 - format.bitDepth)) : 0;
    }
  }

  int32_t sample(size_t component, int64_t x, int64_t y) const {
    const auto& [format, upshift, target] = job_.components[component];
    const uint32_t size = bytesPerSample(format.dataType);
    const uint8_t* bytes =
        &source_.at((format.offset + x * format.strideX + y * format.strideY) * size);
    const bool bigEndian =
        format.dataType == SampleDataType::U16Be || format.dataType == SampleDataType::U32Be;
    int64_t container = static_cast<int8_t>(bytes[bigEndian ? 0 : size - 1]);
    for (uint32_t i = 1; i < size; ++i)
      container = container * 256 + bytes[bigEndian ? i : size - 1 - i];

    const int64_t half = int64_t{1} << (format.bitDepth - 1);
    const int64_t field = (container >> format.bitShift) & (2 * half - 1);
    const int64_t value = !format.isSigned ? field - half : field < half ? field : field - 2 * half;
    return static_cast<int32_t>(value * (1 << upshift));
  }

  uint32_t coefficient(int32_t value) const {
    return job_.reversible ? value : std::bit_cast<uint32_t>(static_cast<float>(value));
  }

  // Everything outside the planes' rows has to stay as it is.
  void check(Operation operation, const std::vector<uint32_t>& widths,
             const std::function<uint32_t(size_t component, uint32_t x, uint32_t y)>& valueAt) {
    std::vector<uint32_t> expected = {kUntouched};
    for (size_t component = 0; component < widths.size(); ++component) {
      const uint32_t pitch = widths[component] + component + 1;
      job_.components[component].target = {{1, expected.size() * kCoefficientBytes}, pitch};
      for (uint32_t y = 0; y < job_.size.height; ++y) {
        for (uint32_t x = 0; x < pitch; ++x) {
          expected.push_back(x < widths[component] ? valueAt(component, x, y) : kUntouched);
        }
      }
    }
    const DoubleBuffer buffers =
        objects_.createDoubleBuffer(2 * expected.size() * kCoefficientBytes);
    upload(*buffers[1], 0, std::vector(expected.size(), kUntouched));
    (formatter_.*operation)(job_, {buffers[0].get(), buffers[1].get(), userBuffer_.get()}, queue_);
    EXPECT_EQ(download<uint32_t>(*buffers[1], 0, expected.size()), expected);
  }

  const uint32_t rounds_ = test::runsOnOclgrind() ? 2 : 100;
  std::mt19937 random_;
  std::vector<uint8_t> source_ = std::vector<uint8_t>(kSourceBytes);
  Owned<DeviceBuffer> userBuffer_ = objects_.createDeviceBuffer(kSourceOffset + kSourceBytes);
  OpenCLEncoderFormatter formatter_{objects_};
  DeviceEncoderFormatter::Arguments job_;
};

TEST_F(Formatter, ReadsEveryFormat) {
  for (uint32_t round = 0; round < rounds_; ++round) {
    drawJob({draw(1, 40), draw(1, 10)}, round % 2);
    check(&OpenCLEncoderFormatter::format, {job_.size.width},
          [&](size_t, uint32_t x, uint32_t y) { return coefficient(sample(0, x, y)); });
  }
}

Coefficients rct(const Pixel& pixel) {
  const uint32_t r = pixel[0], g = pixel[1], b = pixel[2];
  return {static_cast<uint32_t>(static_cast<int32_t>(r + 2 * g + b) >> 2), b - g, r - g};
}

Coefficients ict(const Pixel& pixel) {
  const float r = pixel[0], g = pixel[1], b = pixel[2];
  return std::bit_cast<Coefficients>(std::array{(r * 0.299f + g * 0.587f) + b * 0.114f,
                                                b * 0.5f - (g * 0.33126f + r * 0.16875f),
                                                (r * 0.5f - g * 0.41869f) - b * 0.08131f});
}

TEST_F(Formatter, TransformsComponentsOfDifferentFormats) {
  for (uint32_t round = 0; round < rounds_; ++round) {
    drawJob({draw(1, 40), draw(1, 10)}, round % 2);
    check(&OpenCLEncoderFormatter::formatMct, std::vector(3, job_.size.width),
          [&](size_t component, uint32_t x, uint32_t y) {
            const Pixel pixel = {sample(0, x, y), sample(1, x, y), sample(2, x, y)};
            return (job_.reversible ? rct(pixel) : ict(pixel))[component];
          });
  }
}

TEST_F(Formatter, UnpacksV210) {
  struct Place {
    uint32_t word;
    uint32_t shift;
  };
  // Of the samples of each component in a group of six pixels.
  const std::vector<Place> places[] = {{{0, 10}, {1, 0}, {1, 20}, {2, 10}, {3, 0}, {3, 20}},
                                       {{0, 0}, {1, 10}, {2, 20}},
                                       {{0, 20}, {2, 0}, {3, 10}}};
  for (const uint32_t width : {1, 48, 49, 100}) {
    drawJob({width, 9}, width > 48);
    check(&OpenCLEncoderFormatter::formatV210, {width, ceilDiv(width, 2), ceilDiv(width, 2)},
          [&](size_t component, uint32_t x, uint32_t y) {
            const size_t perGroup = places[component].size();
            const auto [word, shift] = places[component][x % perGroup];
            uint32_t bits;
            memcpy(&bits, &source_[y * ceilDiv(width, 48) * 128 + x / perGroup * 16 + word * 4], 4);
            const int32_t value = static_cast<int32_t>(bits >> shift & 1023) - 512;
            return coefficient(value * (1 << job_.components[component].upshift));
          });
  }
}

}  // namespace
}  // namespace velzo::j2k::enc::device::OpenCL
