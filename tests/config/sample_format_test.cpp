/*
 * Checks the table that turns a layout number into component formats. One test compares offsets
 * and strides with numbers worked out for a small image, another derives depth, subsampling,
 * container and shift from the layout's own names, and the last covers values outside the table.
 * formatsOf feeds the first two by filling a fresh buffer for a given size.
 */
#include <map>

#include "tests/config/test_config.h"
#include "tests/support/errors.h"

namespace velzo::test {
namespace {

NamedBuffer<ComponentFormat> formatsOf(int layout, Size size) {
  NamedBuffer<ComponentFormat> formats(HostAllocatorCallbacks{});
  setSampleFormat(formats, toInternalSamplesFormatType(layout), size);
  return formats;
}

// Offsets and strides count samples of the component's own container, not bytes. In P012Z the
// third component is read as 16 bits, so its offset 1 and strides 2 and 100 are bytes 2, 4 and
// 200, in step with the others. For 420 planar the second plane has 25 x 5 = 125 samples, so the
// third begins at 500 + 125 = 625. A V210 row of 50 pixels takes two groups of 48 pixels at 128
// bytes each, hence 256.
TEST(SampleFormat, PlacesTheComponentsOfEachArrangement) {
  // Offset, stride x and stride y in an image of 50 x 10.
  const std::map<int, Rows> expected = {
      {VELZO_J2K_ENC_U16LE, {{0, 1, 50}}},
      {VELZO_J2K_ENC_444_U8_P012, {{0, 3, 150}, {1, 3, 150}, {2, 3, 150}}},
      {VELZO_J2K_ENC_444_U8_P210, {{2, 3, 150}, {1, 3, 150}, {0, 3, 150}}},
      {VELZO_J2K_ENC_444_U8_P012Z, {{0, 4, 200}, {1, 4, 200}, {1, 2, 100}}},
      {VELZO_J2K_ENC_444_U10U10U10_LSB32LE_P012, {{0, 1, 50}, {0, 1, 50}, {0, 1, 50}}},
      {VELZO_J2K_ENC_444_U16LE_P0P1P2, {{0, 1, 50}, {500, 1, 50}, {1000, 1, 50}}},
      {VELZO_J2K_ENC_422_U8_P1020, {{1, 2, 100}, {0, 4, 100}, {2, 4, 100}}},
      {VELZO_J2K_ENC_422_U8_P0P1P2, {{0, 1, 50}, {500, 1, 25}, {750, 1, 25}}},
      {VELZO_J2K_ENC_420_U8_P0P1P2, {{0, 1, 50}, {500, 1, 25}, {625, 1, 25}}},
      {VELZO_J2K_ENC_422_U10_V210, {{0, 0, 256}, {1, 0, 256}, {2, 0, 256}}},
  };
  for (const auto& [layout, rows] : expected) {
    EXPECT_EQ(rowsOf(formatsOf(layout, {50, 10}), &ComponentFormat::offset,
                     &ComponentFormat::strideX, &ComponentFormat::strideY),
              rows)
        << layout;
  }
  // Two planes of 2^30 x 2^30 samples lie before the third, which makes 2^61. Any 32-bit step in
  // the calculation would wrap.
  EXPECT_EQ(formatsOf(VELZO_J2K_ENC_444_U8_P0P1P2, {1u << 30, 1u << 30})[2].offset, 1ull << 61);
}

// The names say the same as the table's numbers, so each checks the other.
TEST(SampleFormat, EveryLayoutIsWhatItsNameSays) {
  for (int layout = 1; layout <= 32; ++layout) {
    const SamplesFormatType type = toInternalSamplesFormatType(layout);
    const std::string names =
        std::string(samplesFormatName(type)) + " " + samplesFormatTypeName(type);
    SCOPED_TRACE(names);
    auto says = [&](const char* text) { return names.find(text) != std::string::npos; };
    const auto formats = formatsOf(layout, {4, 4});
    // Names that begin with a subsampling such as 444 have three components, the rest one. The
    // assertion stops the test before a wrong count is used for the checks below.
    ASSERT_EQ(formats.size(), names[0] == '4' ? 3u : 1u);

    for (size_t component = 0; component < formats.size(); ++component) {
      const ComponentFormat& format = formats[component];
      // stoi reads the digits after the first 'u' and stops at the next letter.
      EXPECT_EQ(format.bitDepth, std::stoi(names.substr(names.find('u') + 1)));
      // "42" matches both 422 and 420, which halve the width; only 420 halves the height as well.
      EXPECT_EQ(format.samplingFactorX, component > 0 && says("42") ? 2 : 1);
      EXPECT_EQ(format.samplingFactorY, component > 0 && says("420") ? 2 : 1);
      EXPECT_EQ(format.dataType == SampleDataType::U32Be, says("32be"));

      const size_t containerBits = 8 * bytesPerSample(format.dataType);
      const bool isPadded = says("p012z") && component == 2;
      EXPECT_EQ(containerBits, says("32") ? 32u : says("16") || isPadded ? 16u : 8u);
      const size_t place = says("p210") ? 2 - component : component;
      const bool sharesWord = says("u10u10u10");
      const size_t usedBits = format.bitDepth * (sharesWord ? 3 : 1);
      // Samples sit at the low end unless the name says msb, which moves them up by the unused
      // bits: 10 bits in 16 shift by 6. Three samples in one word use 30 of 32 bits, so with msb
      // the one at place 1 shifts by 2 + 10 = 12.
      EXPECT_EQ(format.bitShift,
                (says("msb") ? containerBits - usedBits : 0) + (sharesWord ? 10 * place : 0));
      // The first plane of a 4 x 4 image fills samples 0 to 15, so a last component at 16 or
      // beyond means separate planes.
      EXPECT_EQ(formats.back().offset >= 16, says("p0p1p2"));
    }
  }
}

// samplesFormatTypeName answers with "none" or "unknown" where samplesFormatName throws, so it can
// be used for a value that has not been checked.
TEST(SampleFormat, RefusesWhatItHasNoRowFor) {
  constexpr auto kInvalid = ErrorCode::InvalidArgument;
  NamedBuffer<ComponentFormat> formats(HostAllocatorCallbacks{});
  EXPECT_THAT([&] { setSampleFormat(formats, SamplesFormatType::None, Size()); },
              failsWith(kInvalid, "Unknown formats for type (#0)."));
  EXPECT_THAT([] { samplesFormatName(SamplesFormatType{33}); },
              failsWith(kInvalid, "Unknown data layout type 33"));
  EXPECT_THAT([] { dataTypeName(SampleDataType{0}); }, failsWith(kInvalid, "Unknown data type 0"));
  EXPECT_STREQ(samplesFormatTypeName(SamplesFormatType::None), "none");
  EXPECT_STREQ(samplesFormatTypeName(SamplesFormatType{33}), "unknown");
}

}  // namespace
}  // namespace velzo::test
