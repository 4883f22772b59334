/*
 * Derives a complete encoder test case, with its settings, picture and packed samples, from a
 * seed, and tells whether a recipe has tiles that hold no sample. A single generator feeds all
 * decisions, so adding, removing or reordering a draw changes the cases that existing seeds stand
 * for. The steps build up one shared recipe and depend on their order: the layout comes first, the
 * transform settles the number of resolutions, the limits settle the number of layers, and the
 * packet order needs both.
 */
#include "tests/support/random_case.h"

#include <algorithm>
#include <random>

namespace velzo::test {
namespace {

constexpr int kLayoutCount = 32;

class CaseDrawer {
 public:
  CaseDrawer(uint32_t seed, const RandomCaseOptions& options) : random_(seed), options_(options) {}

  RandomCase drawCase() {
    drawLayout();
    drawTransform();
    drawPartitions();
    drawLimits();
    drawPacketOrder();
    // Half of the cases are natural, and the other half are spread over the three remaining kinds.
    const Content content = oneIn(2) ? Content::Natural : static_cast<Content>(between(1, 3));
    Picture picture = draw(recipe_.layout, content, random_());
    Bytes samples = pack(picture, recipe_.layout);
    return {recipe_, std::move(picture), std::move(samples)};
  }

 private:
  // The standard distributions differ between libraries.
  int between(int low, int high) { return low + static_cast<int>(random_() % (high - low + 1)); }
  // Uses up a random number whatever the outcome, so its place in a condition matters: behind a
  // false && it is not drawn at all.
  bool oneIn(int count) { return between(1, count) == 1; }
  int components() const { return static_cast<int>(recipe_.layout.formats.size()); }

  uint32_t drawSide() {
    // One side in five is at most 9 samples long, to reach the edge cases of tiny pictures often.
    const int most = static_cast<int>(options_.maxSide);
    return between(1, oneIn(5) ? std::min(most, 9) : most);
  }

  void drawLayout() {
    uint32_t width = drawSide(), height = drawSide();
    if (oneIn(3)) return drawExplicitLayout(width, height);
    const int type = between(1, kLayoutCount);
    // The 2 by 2 layout serves only to look up the sampling factors of the last component, which
    // is subsampled if any is.
    const auto chroma = Layout::predefined(type, 2, 2).formats.back();
    // Makes an odd width even when chroma is halved: 7 becomes 7 + 1 = 8. A side can thus exceed
    // the chosen maximum by one. Only v210 keeps odd widths.
    if (type != VELZO_J2K_ENC_422_U10_V210) width += width % chroma.sampling_factor_x;
    height += height % chroma.sampling_factor_y;
    recipe_.layout = Layout::predefined(type, width, height);
  }

  // Planes one after the other, each with gaps and a direction of its own.
  void drawExplicitLayout(uint32_t width, uint32_t height) {
    Layout& layout = recipe_.layout = {width, height};
    const bool subsampled = oneIn(3);
    // Zero means that each component draws a depth of its own, up to 16 bits. Depths beyond that
    // occur only when all components share one.
    const int sharedDepth = oneIn(3) ? 0 : between(1, 24);
    uint64_t startByte = 0;
    for (int count = between(1, 5), c = 0; c < count; ++c) {
      auto& format = layout.formats.emplace_back();
      format.bit_depth = sharedDepth ? sharedDepth : between(1, 16);
      // The lower bound keeps the container wide enough for the depth. Types 1, 2 to 3 and 4 to 5
      // have 1, 2 and 4 bytes, which the next line computes.
      format.data_type = between(format.bit_depth > 16 ? 4 : format.bit_depth > 8 ? 2 : 1, 5);
      const int bytes = 1 << format.data_type / 2;
      // The sample must fit above the shift: 10 bits in a 16-bit container allow shifts from 0 to
      // 6.
      format.bit_shift = between(0, 8 * bytes - format.bit_depth);
      format.is_signed = oneIn(4);
      // Never 3, for which the decoder takes the packets of some progressions in the wrong order.
      format.sampling_factor_x = subsampled ? 1 << between(0, 2) : 1;
      format.sampling_factor_y = subsampled ? 1 << between(0, 2) : 1;

      format.offset = startByte / bytes;
      format.stride_x = between(1, 3);
      format.stride_y = format.stride_x * layout.planeWidth(c) + between(0, 5);
      // Rounded up to a multiple of four bytes, so that the next plane's start divides evenly by
      // any container size. This must come before the strides are reversed, as it needs a positive
      // row stride.
      startByte += (format.stride_y * layout.planeHeight(c) * bytes + 3) / 4 * 4;
      // Covers the same memory from the other end. For a stride of 2 and a length of 5 the offset
      // grows by 8 and the stride becomes -2; the offset has to move before the sign changes.
      auto reverse = [&](int64_t& stride, uint32_t length) {
        format.offset += stride * (length - 1);
        stride = -stride;
      };
      if (oneIn(5)) reverse(format.stride_x, layout.planeWidth(c));
      if (oneIn(4)) reverse(format.stride_y, layout.planeHeight(c));
    }
  }

  void drawTransform() {
    const auto& formats = recipe_.layout.formats;
    // The component count is tested first, since formats[2] need not exist. Only the first three
    // components have to match for the transform.
    const bool alike = components() >= 3 && std::all_of(&formats[1], &formats[2] + 1, [&](auto& f) {
                         return f.sampling_factor_x == formats[0].sampling_factor_x &&
                                f.sampling_factor_y == formats[0].sampling_factor_y &&
                                f.bit_depth == formats[0].bit_depth;
                       });
    recipe_.mct = alike && !oneIn(3);
    recipe_.lossless = oneIn(2);
    recipe_.resolutions = between(1, 7);
    recipe_.guardBits = recipe_.lossless ? between(1, 3) : between(2, 3);
    if (!recipe_.lossless && oneIn(3)) recipe_.quantization = between(50, 100) / 100.0f;

    int depth = 0;
    for (const auto& format : formats) depth = std::max(depth, format.bit_depth);
    if (depth <= 16 && oneIn(8)) recipe_.signalledBitDepth = depth + between(0, 4);
  }

  void drawPartitions() {
    const Layout& layout = recipe_.layout;
    if (layout.type != VELZO_J2K_ENC_422_U10_V210 && oneIn(3)) {
      // A tile side is more than a sixth of the image's, which limits a tiling to six by six. It
      // may also exceed the image: a side of 100 gives 17 to 103.
      auto side = [&](int image) { return between(image / 6 + 1, image + 3); };
      recipe_.tile = {side(layout.width), side(layout.height)};
    }
    if (oneIn(2)) {
      const int least = oneIn(6) ? 1 : 4;
      recipe_.precinct = {1 << between(least, 8), 1 << between(least, 8)};
    }
    // Sizes given by the caller replace the random choice entirely.
    if (const auto sizes = options_.codeblockSizes; !sizes.empty()) {
      recipe_.codeblock = sizes[between(0, static_cast<int>(sizes.size()) - 1)];
    } else if (oneIn(2)) {
      const int widthLog = between(2, oneIn(4) ? 10 : 6);
      // The two exponents add up to at most 12, so a block has no more than 4096 samples. A width
      // of 1024 leaves only a height of 4.
      recipe_.codeblock = {1 << widthLog, 1 << between(2, 12 - widthLog)};
    }
  }

  void drawLimits() {
    const uint64_t raw = uint64_t{recipe_.layout.width} * recipe_.layout.height * components();
    // Takes 1 to 60 percent of a byte per sample, on top of a fixed 200 bytes for small pictures.
    // Subsampling is ignored, so this is only a rough scale.
    uint64_t bytes = 200 + raw * between(1, 60) / 100;
    auto& limits = recipe_.limits;
    const uint32_t component = 1u << between(0, components() - 1);
    // A mask of the lowest resolutions, at least one of them: drawing 3 gives binary 111.
    const uint32_t lowResolutions = (1u << between(1, recipe_.resolutions)) - 1;
    // The values 5 to 7 have no case, so three in eight recipes stay without a limit.
    switch (between(0, 7)) {
      case 0:
        limits = {{bytes}};
        break;
      case 1:
        limits = {{bytes / 2, component}};
        break;
      case 2:
        limits = {{bytes}, {bytes / 3, component}};
        if (oneIn(2)) limits.push_back({bytes / 6, component, lowResolutions});
        break;
      case 3:
        limits = {{bytes}, {bytes / 3, VELZO_J2K_ENC_COMP_MASK_ALL, lowResolutions}};
        break;
      case 4:
        layers_ = between(2, 5);
        for (int layer = 0; layer < layers_; ++layer) {
          limits.push_back({.bytes = bytes / 4, .layer = layer});
          // Each layer's budget is 1 to 2.5 times the one before, so the limits never fall from
          // layer to layer.
          bytes += bytes * between(0, 150) / 100;
        }
        break;
    }
  }

  void drawPacketOrder() {
    recipe_.sop = oneIn(2);
    recipe_.eph = oneIn(3);
    recipe_.tlm = oneIn(3);
    recipe_.progression = between(0, 4);
    if (oneIn(4)) {
      // A corner of the packets first, then everything that is left.
      recipe_.progressionChanges = {
          {0, between(1, components()), 0, between(1, recipe_.resolutions), between(1, layers_),
           between(0, 4)},
          {0, kAllComponents, 0, kAllResolutions, kAllLayers, between(0, 4)}};
    } else if (oneIn(3)) {
      // Tile-parts are split only when the progression stays the same throughout, as the split
      // follows its outermost loop.
      splitAlongOutermostLoop();
    }
  }

  void splitAlongOutermostLoop() {
    const TilePart whole{0, kAllComponents, 0, kAllResolutions, 0, kAllLayers};
    // The member pointers choose which range is narrowed. Each part takes one index of it and
    // keeps the whole of the other two, so together the parts cover every packet once.
    auto split = [&](int TilePart::*begin, int TilePart::*end, int count) {
      for (int index = 0; index < count; ++index) {
        TilePart& part = recipe_.tileParts.emplace_back(whole);
        part.*begin = index;
        part.*end = index + 1;
      }
    };
    const int order = recipe_.progression;
    if (order == VELZO_J2K_ENC_PROGRESSION_LRCP) {
      split(&TilePart::layerBegin, &TilePart::layerEnd, layers_);
    } else if (order == VELZO_J2K_ENC_PROGRESSION_CPRL) {
      // PCRL is left without tile-parts, as its outermost loop runs over positions, for which a
      // part has no range. The last branch serves both orders that begin with the resolution.
      split(&TilePart::componentBegin, &TilePart::componentEnd, components());
    } else if (order != VELZO_J2K_ENC_PROGRESSION_PCRL) {
      split(&TilePart::resolutionBegin, &TilePart::resolutionEnd, recipe_.resolutions);
    }
  }

  std::mt19937 random_;
  // Only a reference, so the options must outlive the drawer; drawCase() below uses it up within
  // one expression.
  const RandomCaseOptions& options_;
  Recipe recipe_;
  int layers_ = 1;
};

}  // namespace

RandomCase drawCase(uint32_t seed, const RandomCaseOptions& options) {
  return CaseDrawer(seed, options).drawCase();
}

bool hasTileWithoutSamples(const Recipe& recipe) {
  const Layout& layout = recipe.layout;
  // A tile size of 0 stands for the whole image, and must be replaced here or the loops below
  // would never advance.
  const uint32_t tileWidth = recipe.tile.width ? recipe.tile.width : layout.width;
  const uint32_t tileHeight = recipe.tile.height ? recipe.tile.height : layout.height;
  // Whether a span of the reference grid holds a multiple of the factor.
  auto holdsSample = [](uint32_t begin, uint32_t end, int factor) {
    // Compares the multiples below each end. With a factor of 2, the span from 3 to 4 gives 2 < 2
    // and holds none, while 4 to 5 gives 2 < 3 and holds one.
    return (begin + factor - 1) / factor < (end + factor - 1) / factor;
  };
  for (uint32_t y = 0; y < layout.height; y += tileHeight) {
    for (uint32_t x = 0; x < layout.width; x += tileWidth) {
      const uint32_t right = std::min(x + tileWidth, layout.width);
      const uint32_t bottom = std::min(y + tileHeight, layout.height);
      // A component has samples in the tile only if both directions hold one, and a single such
      // component is enough for the tile not to count as empty.
      if (std::none_of(layout.formats.begin(), layout.formats.end(), [&](const auto& format) {
            return holdsSample(x, right, format.sampling_factor_x) &&
                   holdsSample(y, bottom, format.sampling_factor_y);
          })) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace velzo::test
