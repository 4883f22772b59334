// Pictures to encode, their packing into a caller's buffer, and their comparison.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <vector>

#include "velzo_j2k_enc.h"

namespace velzo::test {

struct Plane {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitDepth = 8;
  bool isSigned = false;
  std::vector<int32_t> samples;

  int32_t at(uint32_t x, uint32_t y) const { return samples[size_t{y} * width + x]; }
  bool operator==(const Plane&) const = default;
};

// A summary, so that a failed comparison does not print every sample.
std::ostream& operator<<(std::ostream& stream, const Plane& plane);

using Picture = std::vector<Plane>;
using Bytes = std::vector<uint8_t>;

enum class Content {
  Natural,  // Gradients, edges and a little grain: compresses like a photograph.
  Noise,    // Incompressible, over the full range.
  Flat,
  Bars,  // Saturated colours side by side, which drive the coefficients to their extremes.
};

// How a picture lies in the caller's buffer.
struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  int type = 0;  // A predefined layout, or 0 for the explicit formats.
  std::vector<velzo_j2k_enc_comp_format> formats;

  // One of the 32 predefined layouts, described here independently of the library.
  static Layout predefined(int type, uint32_t width, uint32_t height);
  // Unsigned components one after the other, in the smallest little-endian containers.
  static Layout planar(uint32_t width, uint32_t height, int components, int bitDepth);

  uint32_t planeWidth(size_t component) const;
  uint32_t planeHeight(size_t component) const;
};

Picture draw(const Layout& layout, Content content = Content::Natural, uint32_t seed = 1);

// Exactly the bytes that the layout needs, with random values in the bits that hold no sample.
Bytes pack(const Picture& picture, const Layout& layout);

// The picture that any buffer holds in a layout other than v210.
Picture unpack(const Bytes& bytes, const Layout& layout);

// The same picture at a greater depth, as lossless coding with a signalled depth keeps it. A depth
// of 0 changes nothing.
Picture scaled(Picture picture, uint32_t bitDepth);

// Over all components, each against its own range. Infinite for equal pictures.
double psnr(const Picture& original, const Picture& decoded);

}  // namespace velzo::test
