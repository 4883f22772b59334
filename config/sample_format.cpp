/*
 * Turns the number of a predefined layout into one format per component, which says where its
 * samples lie and how to read them. Layouts and containers are table rows, found by their number
 * less 1, so the order of the rows must follow the public numbers. setSampleFormat finds the row
 * and checks that the image size suits the chroma sampling; then, for each component, place works
 * out the offset and strides, and formatOf adds depth, shift and sampling.
 */
#include "config/sample_format.h"

#include <array>

namespace velzo::j2k::enc::common {
namespace {

struct Container {
  const char* name;
  uint32_t bytes;
};

// By SampleDataType, from 1.
constexpr Container kContainers[] = {
    {"8-bit", 1},
    {"16-bit (little endian)", 2},
    {"16-bit (big endian)", 2},
    {"32-bit (little endian)", 4},
    {"32-bit (big endian)", 4},
};

enum class Arrangement {
  Single,
  Interleaved,
  Reversed,  // Interleaved, the last component first.
  Planar,
  Padded,      // Four bytes a pixel, the last unused.
  PackedWord,  // One container a pixel, which every component reads at a shift of its own.
  PixelPairs,  // Components 1, 0, 2, 0.
  V210,
};

// A bit shift is the position of a sample's lowest bit in its container: 10 bits at the top of 16
// have a shift of 16 - 10 = 6. The dump shows the name, while samplesFormatTypeName prefers the
// refusal name if there is one.
struct Layout {
  const char* name;
  Arrangement arrangement;
  Sampling chroma;
  SampleDataType dataType;
  uint8_t bitDepth;
  std::array<uint8_t, 3> bitShifts;
  const char* refusalName = nullptr;  // Where it differs.

  uint16_t componentCount() const { return arrangement == Arrangement::Single ? 1 : 3; }
};

using enum Arrangement;
using enum SampleDataType;

// The divisors of width and height for components 1 and 2.
constexpr Sampling k444{1, 1};
constexpr Sampling k422{2, 1};
constexpr Sampling k420{2, 2};

// By SamplesFormatType, from 1.
constexpr Layout kLayouts[] = {
    {"444-u8-p012", Interleaved, k444, U8, 8, {}},
    {"444-u8-p210", Reversed, k444, U8, 8, {}},
    {"444-u8-p012z", Padded, k444, U8, 8, {}},
    {"444-u8-msb16le-p0p1p2", Planar, k444, U16Le, 8, {8, 8, 8}},
    {"444-u10-lsb16le-p012", Interleaved, k444, U16Le, 10, {}},
    {"444-u10-msb16le-p012", Interleaved, k444, U16Le, 10, {6, 6, 6}},
    {"444-u10-msb16le-p0p1p2", Planar, k444, U16Le, 10, {6, 6, 6}},
    {"444-u10u10u10-lsb32le-p012", PackedWord, k444, U32Le, 10, {0, 10, 20}},
    {"444-u10u10u10-msb32le-p012", PackedWord, k444, U32Le, 10, {2, 12, 22}},
    {"444-u10u10u10-msb32be-p210", PackedWord, k444, U32Be, 10, {22, 12, 2}},
    {"444-u12-lsb16le-p012", Interleaved, k444, U16Le, 12, {}, "444-u12-sb16le-p012"},
    {"444-u12-msb16le-p012", Interleaved, k444, U16Le, 12, {4, 4, 4}},
    {"444-msb16le-p0p1p2", Planar, k444, U16Le, 12, {4, 4, 4}, "444-u12-msb16le-p0p1p2"},
    {"444-u16le-p012", Interleaved, k444, U16Le, 16, {}, "444-16le-p012"},
    {"444-u16le-p0p1p2", Planar, k444, U16Le, 16, {}},
    {"422-u8-p1020", PixelPairs, k422, U8, 8, {}},
    {"422-u8-p0p1p2", Planar, k422, U8, 8, {}},
    {"422-u10-msb16le-p1020", PixelPairs, k422, U16Le, 10, {6, 6, 6}},
    {"422-u12-msb16le-p1020", PixelPairs, k422, U16Le, 12, {4, 4, 4}},
    {"420-u8-p0p1p2", Planar, k420, U8, 8, {}},
    {"u1", Single, k444, U8, 1, {}, "u1-lsb8"},
    {"u8", Single, k444, U8, 8, {}},
    {"u10-msb16le", Single, k444, U16Le, 10, {6}},
    {"u12-msb16le", Single, k444, U16Le, 12, {4}},
    {"u16", Single, k444, U16Le, 16, {}},
    {"u24-msb32le", Single, k444, U32Le, 24, {8}},
    {"422-u10-v210", V210, k422, U8, 10, {}},
    {"422-u10-msb16le-p0p1p2", Planar, k422, U16Le, 10, {6, 6, 6}},
    {"422-u12-msb16le-p0p1p2", Planar, k422, U16Le, 12, {4, 4, 4}},
    {"420-u10-msb16le-p0p1p2", Planar, k420, U16Le, 10, {6, 6, 6}},
    {"420-u12-msb16le-p0p1p2", Planar, k420, U16Le, 12, {4, 4, 4}},
    {"444-u8-p0p1p2", Planar, k444, U8, 8, {}},
};

// A row is a whole number of these.
constexpr uint32_t kV210BlockPixels = 48;
// v210 packs 6 pixels into 16 bytes, so 48 pixels take 48 / 6 * 16 = 128.
constexpr int64_t kV210BlockBytes = 128;

// The row of a table that is numbered from 1, or null.
template <class Row, size_t N, class Code>
const Row* findRow(const Row (&table)[N], Code code) {
  // A code of 0 wraps to the largest uint32_t and a negative one to a large value, so the single
  // comparison below rejects both, along with codes past the end.
  const uint32_t index = static_cast<uint32_t>(code) - 1;
  return index < N ? &table[index] : nullptr;
}

const Container& containerOf(SampleDataType type) {
  const Container* container = findRow(kContainers, type);
  if (!container) fail(ErrorCode::InvalidArgument, "Unknown data type ", type);
  return *container;
}

struct Placement {
  uint64_t offset;
  int64_t strideX;
  int64_t strideY;
};

// The planes follow one another without gaps. For 4:2:0 at 1920x1080, component 1 starts at 1920 *
// 1080 = 2073600 and component 2 another 960 * 540 = 518400 later, at 2592000. The products are
// widened to 64 bits first, as those of a large image exceed 32.
Placement placePlane(Sampling chroma, uint32_t component, Size size) {
  if (component == 0) return {0, 1, size.width};
  const Size plane{size.width / chroma.x, size.height / chroma.y};
  const uint64_t firstPlane = uint64_t{size.width} * size.height;
  return {firstPlane + uint64_t{component - 1} * plane.width * plane.height, 1, plane.width};
}

Placement place(const Layout& layout, uint32_t component, Size size) {
  const int64_t width = size.width;
  switch (layout.arrangement) {
    case Interleaved:
      return {component, 3, 3 * width};
    case Reversed:
      return {2 - component, 3, 3 * width};
    case Planar:
      return placePlane(layout.chroma, component, size);
    case Padded:
      // Component 2 is counted in 16-bit containers, the type that formatOf gives it: container 1
      // of a pixel starts at byte 2, and a row of 4 * width bytes holds 2 * width of them.
      return component < 2 ? Placement{component, 4, 4 * width} : Placement{1, 2, 2 * width};
    case PixelPairs:
      // Two pixels take four containers: component 0 is at 1 and 3, component 1 at 0 and component
      // 2 at 2. The last two therefore recur after 4 containers, component 0 after 2.
      if (component == 0) return {1, 2, 2 * width};
      return {2 * (component - 1), 4, 2 * width};
    case V210:
      // A packed sample has no container of its own, hence the strideX of 0. The containers are
      // bytes here: a row of 1280 pixels needs 27 blocks, or 3456 bytes.
      return {component, 0, ceilDiv(size.width, kV210BlockPixels) * kV210BlockBytes};
    case Single:
    case PackedWord:
      // The components of a packed word share this placement and differ in their bit shifts alone.
      break;
  }
  return {0, 1, width};
}

ComponentFormat formatOf(const Layout& layout, uint32_t component, Size size) {
  const Placement placement = place(layout, component, size);
  const Sampling sampling = component == 0 ? k444 : layout.chroma;
  // A padded pixel's last sample is read together with the unused byte.
  const bool isPaddedSample = layout.arrangement == Padded && component == 2;
  // In a little-endian 16-bit container, a padded pixel's byte 2 forms the low 8 bits, so the
  // shift stays 0. The sign flag keeps its default: predefined layouts are unsigned.
  return {.dataType = isPaddedSample ? U16Le : layout.dataType,
          .offset = placement.offset,
          .strideX = placement.strideX,
          .strideY = placement.strideY,
          .bitDepth = layout.bitDepth,
          .bitShift = layout.bitShifts[component],
          .samplingFactorX = sampling.x,
          .samplingFactorY = sampling.y};
}

// placePlane divides without rounding up, so a width of 1921 in 4:2:2 would lose a chroma column.
// With 4:4:4 the divisors are 1 and all sizes pass.
void checkSize(const Layout& layout, Size size) {
  if (layout.arrangement == V210) return;  // Its rows are padded to whole blocks.
  if (size.width % layout.chroma.x != 0) {
    fail(ErrorCode::Unsupported, "Odd image widths supported only with 4:4:4 sampling.");
  }
  if (size.height % layout.chroma.y != 0) {
    fail(ErrorCode::Unsupported, "Odd image heights not supported with 4:2:0 sampling.");
  }
}

}  // namespace

uint32_t bytesPerSample(SampleDataType type) { return containerOf(type).bytes; }

// An unknown type is not refused here; a component count of 0 marks it.
LayoutTraits layoutTraits(SamplesFormatType type) {
  const Layout* layout = findRow(kLayouts, type);
  if (!layout) return {};
  return {layout->componentCount(), layout->bitDepth, layout->chroma};
}

void setSampleFormat(NamedBuffer<ComponentFormat>& formats, SamplesFormatType type, Size size) {
  const Layout* layout = findRow(kLayouts, type);
  if (!layout) {
    fail(ErrorCode::InvalidArgument, "Unknown formats for type (#", static_cast<int32_t>(type),
         ").");
  }
  // Comes before the resize, so that a refused size leaves the formats as they were.
  checkSize(*layout, size);
  formats.resize(layout->componentCount());
  for (uint32_t component = 0; component < formats.size(); ++component) {
    formats[component] = formatOf(*layout, component, size);
  }
}

SamplesFormatType toInternalSamplesFormatType(int32_t type) {
  if (!findRow(kLayouts, type)) fail(ErrorCode::Unsupported, "Unknown sample format type ", type);
  // Most layouts have no enumerator. The enum's fixed underlying type can still hold their
  // numbers, which later lookups use to find the row.
  return static_cast<SamplesFormatType>(type);
}

SampleDataType toInternalDataType(int32_t type) {
  if (!findRow(kContainers, type)) fail(ErrorCode::Unsupported, "Unknown data type ", type);
  return static_cast<SampleDataType>(type);
}

const char* samplesFormatTypeName(SamplesFormatType type) {
  const Layout* layout = findRow(kLayouts, type);
  // None has the number 0 and therefore no row, so it is told apart from unknown numbers here.
  if (!layout) return type == SamplesFormatType::None ? "none" : "unknown";
  return layout->refusalName ? layout->refusalName : layout->name;
}

// Refuses None as well, so a caller must test for it first, as the dump does.
const char* samplesFormatName(SamplesFormatType type) {
  const Layout* layout = findRow(kLayouts, type);
  if (!layout) fail(ErrorCode::InvalidArgument, "Unknown data layout type ", type);
  return layout->name;
}

const char* dataTypeName(SampleDataType type) { return containerOf(type).name; }

}  // namespace velzo::j2k::enc::common
