/*
 * Makes synthetic pictures, writes them into buffers of many layouts, reads them back and measures
 * how far two pictures differ. A layout comes from a table row or from plain parameters, and
 * becomes one format per component that gives offset, strides, shift and depth. Drawing takes only
 * plane sizes, depths and signs from these formats, while packing and unpacking share one address
 * calculation and so agree on where each sample lies. The v210 packing has a path of its own, as
 * its formats do not describe its words. Random numbers come from generators with fixed seeds, so
 * equal arguments give equal pictures and buffers.
 */
#include "tests/support/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>

namespace velzo::test {
namespace {

// How the components share memory. The positions that follow from each order are worked out in
// describe().
enum class Order { Interleaved, Reversed, Padded, SharedWord, Pairs, Planar };
enum class Chroma { None, Full, HalfWidth, HalfBoth };

// Component c is shifted by firstShift + c * shiftStep, so a row with 22 and -10 puts its three
// components at bits 22, 12 and 2 of one word.
struct PredefinedLayout {
  Order order;
  Chroma chroma;
  int dataType;
  int bitDepth;
  int firstShift = 0;
  int shiftStep = 0;
};

constexpr int kByte = VELZO_J2K_ENC_DATA_TYPE_8BIT;
constexpr int kShort = VELZO_J2K_ENC_DATA_TYPE_16BIT_LE;
constexpr int kSwappedShort = VELZO_J2K_ENC_DATA_TYPE_16BIT_BE;
constexpr int kWord = VELZO_J2K_ENC_DATA_TYPE_32BIT_LE;
constexpr int kSwappedWord = VELZO_J2K_ENC_DATA_TYPE_32BIT_BE;

// In the order of their codes, from 1.
constexpr PredefinedLayout kLayouts[] = {
    {Order::Interleaved, Chroma::Full, kByte, 8},
    {Order::Reversed, Chroma::Full, kByte, 8},
    {Order::Padded, Chroma::Full, kByte, 8},
    {Order::Planar, Chroma::Full, kShort, 8, 8},
    {Order::Interleaved, Chroma::Full, kShort, 10},
    {Order::Interleaved, Chroma::Full, kShort, 10, 6},
    {Order::Planar, Chroma::Full, kShort, 10, 6},
    {Order::SharedWord, Chroma::Full, kWord, 10, 0, 10},
    {Order::SharedWord, Chroma::Full, kWord, 10, 2, 10},
    {Order::SharedWord, Chroma::Full, kSwappedWord, 10, 22, -10},
    {Order::Interleaved, Chroma::Full, kShort, 12},
    {Order::Interleaved, Chroma::Full, kShort, 12, 4},
    {Order::Planar, Chroma::Full, kShort, 12, 4},
    {Order::Interleaved, Chroma::Full, kShort, 16},
    {Order::Planar, Chroma::Full, kShort, 16},
    {Order::Pairs, Chroma::HalfWidth, kByte, 8},
    {Order::Planar, Chroma::HalfWidth, kByte, 8},
    {Order::Pairs, Chroma::HalfWidth, kShort, 10, 6},
    {Order::Pairs, Chroma::HalfWidth, kShort, 12, 4},
    {Order::Planar, Chroma::HalfBoth, kByte, 8},
    {Order::Planar, Chroma::None, kByte, 1},
    {Order::Planar, Chroma::None, kByte, 8},
    {Order::Planar, Chroma::None, kShort, 10, 6},
    {Order::Planar, Chroma::None, kShort, 12, 4},
    {Order::Planar, Chroma::None, kShort, 16},
    {Order::Planar, Chroma::None, kWord, 24, 8},
    {Order::Planar, Chroma::HalfWidth, kShort, 10},  // v210, whose packing is its own.
    {Order::Planar, Chroma::HalfWidth, kShort, 10, 6},
    {Order::Planar, Chroma::HalfWidth, kShort, 12, 4},
    {Order::Planar, Chroma::HalfBoth, kShort, 10, 6},
    {Order::Planar, Chroma::HalfBoth, kShort, 12, 4},
    {Order::Planar, Chroma::Full, kByte, 8},
};

// Turns a table row into formats without gaps between rows or planes. The width and height are set
// first, because the plane sizes used below are derived from them.
Layout describe(const PredefinedLayout& entry, uint32_t width, uint32_t height) {
  Layout layout{width, height};
  uint64_t planeStart = 0;
  for (int c = 0; c < (entry.chroma == Chroma::None ? 1 : 3); ++c) {
    auto& format = layout.formats.emplace_back();
    format.data_type = entry.dataType;
    format.bit_depth = entry.bitDepth;
    format.bit_shift = entry.firstShift + c * entry.shiftStep;
    // Only the second and third components are ever subsampled; the first keeps the full size.
    format.sampling_factor_x = c > 0 && entry.chroma != Chroma::Full ? 2 : 1;
    format.sampling_factor_y = c > 0 && entry.chroma == Chroma::HalfBoth ? 2 : 1;

    // Offsets and strides count containers, not bytes; byteOffset() multiplies by the container
    // size. The sampling factors must be set before this runs, since planeWidth() divides by them.
    auto place = [&](uint64_t offset, int64_t stride) {
      format.offset = offset;
      format.stride_x = stride;
      format.stride_y = stride * layout.planeWidth(c);
    };
    if (entry.order == Order::Interleaved) place(c, 3);
    if (entry.order == Order::Reversed) place(2 - c, 3);
    if (entry.order == Order::Padded) place(c, 4);
    if (entry.order == Order::SharedWord) place(0, 1);
    // Each group of four containers holds Cb Y Cr Y: the first component takes positions 1 and 3,
    // the others take 0 and 2.
    if (entry.order == Order::Pairs) c == 0 ? place(1, 2) : place(2 * (c - 1), 4);
    if (entry.order == Order::Planar) place(planeStart, 1);
    // Advances for every order, but only planar layouts use it. Planes of different sizes thus
    // still follow each other directly.
    planeStart += uint64_t{layout.planeWidth(c)} * layout.planeHeight(c);
  }
  return layout;
}

// From 0 to 1.
double brightness(Content content, double x, double y, size_t component, std::mt19937& random) {
  // Drawn before the switch, so that every kind of content uses up one random number per sample.
  // The divisor is 2 to the 32nd, which keeps the result below 1.
  const double chance = random() / 4294967296.0;
  switch (content) {
    case Content::Noise:
      return chance;
    case Content::Flat:
      return 0.3 + 0.2 * static_cast<double>(component % 3);
    case Content::Bars:
      // The bar's number supplies one bit to each component, so neighbouring bars differ in
      // colour. At x = 12 and y = 8 the number is 2 + 3 = 5, binary 101: components 0 and 2 are at
      // full brightness and component 1 is at zero.
      return (static_cast<uint32_t>(x / 5) + 3 * static_cast<uint32_t>(y / 7)) >> component % 3 & 1;
    case Content::Natural:
      break;
  }
  const double waves = std::sin(x / 17 + std::sin(y / 23) * 2) * std::cos(y / 11 + 0.4 * component);
  const bool inPatch = static_cast<uint32_t>((x + 0.3 * y) / 41) % 3 == 0;
  // The terms are chosen to stay inside the range: the waves span 0.1 to 0.7, and a patch with its
  // grain adds less than 0.28.
  return 0.4 + 0.3 * waves + (inPatch ? 0.2 + 0.08 * chance : 0.02 * chance);
}

// The size is the seed, so buffers of equal size start out with equal bytes and a failure can be
// repeated.
Bytes randomBytes(size_t size) {
  std::minstd_rand random(size);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random() >> 8);
  return bytes;
}

// The comparison relies on the codes of both 16-bit types lying below those of the 32-bit types.
int containerBytes(int dataType) { return dataType == kByte ? 1 : dataType < kWord ? 2 : 4; }

// Where the byte of the given significance lies in a container.
int bytePosition(int dataType, int significance) {
  // In a swapped 32-bit container the least significant byte, 0, lies at position 3, and the most
  // significant, 3, at position 0.
  const bool swapped = dataType == kSwappedShort || dataType == kSwappedWord;
  return swapped ? containerBytes(dataType) - 1 - significance : significance;
}

// Bits beyond the container repeat its top bit.
int32_t load(const uint8_t* container, const velzo_j2k_enc_comp_format& format) {
  // Starts with the most significant byte, read as signed, so that the right shift below fills in
  // copies of the top bit when shift and depth reach beyond the container.
  int significance = containerBytes(format.data_type) - 1;
  int64_t bits = static_cast<int8_t>(container[bytePosition(format.data_type, significance)]);
  while (significance-- > 0)
    bits = bits << 8 | container[bytePosition(format.data_type, significance)];
  const int64_t range = int64_t{1} << format.bit_depth;
  const int64_t sample = bits >> format.bit_shift & (range - 1);
  // Signed samples are two's complement within their own depth: at 10 bits, 1023 becomes 1023 -
  // 1024 = -1, while 511 stays as it is.
  return static_cast<int32_t>(format.is_signed && sample >= range / 2 ? sample - range : sample);
}

// Changes only the bits of this sample, because components may share a word and the bits around
// them must keep their random values. With a depth of 10 and a shift of 6 the mask is 0xFFC0, so
// the low six bits survive. The mask also cuts the sign extension off negative samples.
void store(uint8_t* container, int dataType, int bitShift, int bitDepth, int32_t sample) {
  const uint64_t mask = ((uint64_t{1} << bitDepth) - 1) << bitShift;
  const uint64_t bits = static_cast<uint64_t>(sample) << bitShift & mask;
  for (int index = 0; index < containerBytes(dataType); ++index) {
    uint8_t& byte = container[bytePosition(dataType, index)];
    byte = static_cast<uint8_t>((byte & ~(mask >> 8 * index)) | bits >> 8 * index);
  }
}

// The samples run Cb Y Cr Y, three to a word.
Bytes packV210(const Picture& picture) {
  // Rows are padded to whole groups of 48 pixels in 128 bytes: a width of 1920 gives 40 groups, or
  // 5120 bytes.
  const size_t pitch = (picture[0].width + 47) / 48 * 128;
  Bytes bytes = randomBytes(pitch * picture[0].height);
  for (size_t c = 0; c < 3; ++c) {
    for (uint32_t y = 0; y < picture[c].height; ++y) {
      for (uint32_t x = 0; x < picture[c].width; ++x) {
        // Numbers the samples along the row: luma takes the odd places, Cb 0, 4, 8 and Cr 2, 6,
        // 10. Luma sample 1 has index 3, which is the lowest field of the second word.
        const size_t index = c == 0 ? 2 * x + 1 : 4 * x + 2 * (c - 1);
        store(&bytes[y * pitch + index / 3 * 4], kWord, index % 3 * 10, 10, picture[c].at(x, y));
      }
    }
  }
  return bytes;
}

size_t byteOffset(const velzo_j2k_enc_comp_format& format, uint64_t x, uint64_t y) {
  // Strides may be negative. The products and the sum are then taken modulo 2 to the 64th, and
  // come out right as long as the final position is not negative.
  return (format.offset + x * format.stride_x + y * format.stride_y) *
         containerBytes(format.data_type);
}

// The size is set by the sample that lies farthest back in the buffer, whichever component it
// belongs to.
size_t packedSize(const Layout& layout) {
  size_t size = 0;
  for (size_t c = 0; c < layout.formats.size(); ++c) {
    const auto& format = layout.formats[c];
    // With a negative stride the farthest sample is the first one, not the last, so each direction
    // picks its own end.
    const size_t last = byteOffset(format, format.stride_x > 0 ? layout.planeWidth(c) - 1 : 0,
                                   format.stride_y > 0 ? layout.planeHeight(c) - 1 : 0);
    size = std::max(size, last + containerBytes(format.data_type));
  }
  // The loop ends the buffer at the last sample, so a byte behind it that holds none has to be
  // added here.
  return layout.type == VELZO_J2K_ENC_444_U8_P012Z ? size + 1 : size;
}

Plane emptyPlane(const Layout& layout, size_t component) {
  const auto& format = layout.formats[component];
  return {layout.planeWidth(component), layout.planeHeight(component),
          static_cast<uint32_t>(format.bit_depth), format.is_signed != 0};
}

}  // namespace

// The hash depends on the order of the samples and wraps at 32 bits. Differing hashes prove that
// samples differ, but equal ones do not prove equality.
std::ostream& operator<<(std::ostream& stream, const Plane& plane) {
  uint32_t hash = 0;
  for (int32_t sample : plane.samples) hash = hash * 31 + static_cast<uint32_t>(sample);
  return stream << plane.width << "x" << plane.height << (plane.isSigned ? " s" : " u")
                << plane.bitDepth << " #" << hash;
}

Layout Layout::predefined(int type, uint32_t width, uint32_t height) {
  // Types count from 1 and the table from 0. The index is not checked, so the type must be from 1
  // to 32.
  Layout layout = describe(kLayouts[type - 1], width, height);
  layout.type = type;
  return layout;
}

Layout Layout::planar(uint32_t width, uint32_t height, int components, int bitDepth) {
  const int dataType = bitDepth <= 8 ? kByte : bitDepth <= 16 ? kShort : kWord;
  Layout layout = describe({Order::Planar, Chroma::None, dataType, bitDepth}, width, height);
  // The table form describes a single component here, which is copied for the others; their
  // offsets are set afterwards, as the copies all start at 0.
  layout.formats.resize(components, layout.formats.front());
  for (int c = 0; c < components; ++c) layout.formats[c].offset = uint64_t{width} * height * c;
  return layout;
}

uint32_t Layout::planeWidth(size_t component) const {
  // Rounds up, so that a partly covered last column still has a sample: a width of 5 with a factor
  // of 2 gives 4 / 2 + 1 = 3. The width must be at least 1, or the subtraction wraps around.
  return (width - 1) / formats[component].sampling_factor_x + 1;
}

uint32_t Layout::planeHeight(size_t component) const {
  return (height - 1) / formats[component].sampling_factor_y + 1;
}

Picture draw(const Layout& layout, Content content, uint32_t seed) {
  std::mt19937 random(seed);
  // The seed also moves the window over the pattern, so different seeds show different parts of it
  // and not just other grain.
  const double left = random() % 500, top = random() % 500;
  Picture picture;
  for (size_t c = 0; c < layout.formats.size(); ++c) {
    Plane& plane = picture.emplace_back(emptyPlane(layout, c));
    const int64_t range = int64_t{1} << plane.bitDepth;
    for (uint32_t y = 0; y < plane.height; ++y) {
      for (uint32_t x = 0; x < plane.width; ++x) {
        const double value = brightness(content, left + x, top + y, c, random) * range;
        // A brightness of exactly 1, as in bars, would give 256 at 8 bits and is held at 255.
        // Signed planes are then moved down by half the range, here to 127.
        const int64_t sample = std::min(static_cast<int64_t>(value), range - 1);
        plane.samples.push_back(static_cast<int32_t>(plane.isSigned ? sample - range / 2 : sample));
      }
    }
  }
  return picture;
}

Bytes pack(const Picture& picture, const Layout& layout) {
  if (layout.type == VELZO_J2K_ENC_422_U10_V210) return packV210(picture);
  // The buffer is filled with random bytes before any sample is stored, so a reader that wrongly
  // takes in unused bits gets a visibly different picture.
  Bytes bytes = randomBytes(packedSize(layout));
  for (size_t c = 0; c < picture.size(); ++c) {
    const auto& format = layout.formats[c];
    for (uint32_t y = 0; y < picture[c].height; ++y) {
      for (uint32_t x = 0; x < picture[c].width; ++x) {
        store(&bytes[byteOffset(format, x, y)], format.data_type, format.bit_shift,
              format.bit_depth, picture[c].at(x, y));
      }
    }
  }
  return bytes;
}

// Takes any bytes, not just packed ones: the depth mask in load() drops whatever surrounds a
// sample.
Picture unpack(const Bytes& bytes, const Layout& layout) {
  Picture picture;
  for (size_t c = 0; c < layout.formats.size(); ++c) {
    const auto& format = layout.formats[c];
    Plane& plane = picture.emplace_back(emptyPlane(layout, c));
    for (uint32_t y = 0; y < plane.height; ++y) {
      for (uint32_t x = 0; x < plane.width; ++x) {
        plane.samples.push_back(load(&bytes[byteOffset(format, x, y)], format));
      }
    }
  }
  return picture;
}

Picture scaled(Picture picture, uint32_t bitDepth) {
  if (bitDepth == 0) return picture;
  for (Plane& plane : picture) {
    // Shifts by the difference in depth, so 200 at 8 bits becomes 800 at 10. The new depth must
    // not be below the plane's own, as a negative shift is undefined.
    for (int32_t& sample : plane.samples) sample <<= bitDepth - plane.bitDepth;
    plane.bitDepth = bitDepth;
  }
  return picture;
}

double psnr(const Picture& original, const Picture& decoded) {
  if (original.size() != decoded.size()) throw std::runtime_error("component counts differ");
  double error = 0, count = 0;
  for (size_t c = 0; c < original.size(); ++c) {
    const Plane &a = original[c], &b = decoded[c];
    if (a.width != b.width || a.height != b.height) throw std::runtime_error("plane sizes differ");
    const double range = std::ldexp(1, a.bitDepth);
    // Brings the decoded samples to the original's depth: 800 at 10 bits, times 256 / 1024,
    // compares as 200 at 8 bits.
    const double scale = range / std::ldexp(1, b.bitDepth);
    for (size_t index = 0; index < a.samples.size(); ++index) {
      const double difference = (a.samples[index] - b.samples[index] * scale) / (range - 1);
      error += difference * difference;
    }
    count += static_cast<double>(a.samples.size());
  }
  // Differences are fractions of full scale, so count / error is the inverse of the mean squared
  // error. If every 8-bit sample is off by one, the result is about 48.1 dB.
  return error > 0 ? 10 * std::log10(count / error) : std::numeric_limits<double>::infinity();
}

}  // namespace velzo::test
