/*
 * Turns the encoder settings into rectangles: tiles, their areas in component samples, and the
 * resolutions and bands within these. A resolution stores its precinct grid in its own coordinates
 * and converts to and from band coordinates on request. Building one also checks the precinct
 * size, so building them all serves as validation.
 */
#include "codestream/geometry.h"

namespace velzo::j2k::enc::common {

std::span<const BandType> bandsOf(uint8_t resolution) {
  static constexpr BandType kBands[] = {BandType::LL, BandType::HL, BandType::LH, BandType::HH};
  return resolution == 0 ? std::span(kBands).first(1) : std::span(kBands).subspan(1);
}

Grid tileGrid(const CommonSettings& settings) {
  const ImageGeometry image = settings.getImageGeometry();
  return {image.area, image.tileSize, image.tileOrigin};
}

Rect tileComponentArea(const CommonSettings& settings, const Rect& tile, uint16_t component) {
  const Sampling sampling = settings.getComponentSampling(component);
  return tile.subsampled(sampling.x, sampling.y);
}

Point inputOrigin(const CommonSettings& settings, const Rect& tileComponent, uint16_t component) {
  const Rect whole = tileComponentArea(settings, settings.data().imageArea, component);
  // Both corners are rounded before the subtraction. With sampling 2, an image from x 5 and a tile
  // from x 128 give 64 - 3 = 61, where halving the distance of 123 would give 62.
  return {tileComponent.x0 - whole.x0, tileComponent.y0 - whole.y0};
}

ResolutionGeometry::ResolutionGeometry(const CommonSettings& settings, const Rect& tileComponent,
                                       uint8_t resolution)
    : resolution_(resolution), reduction_(settings.getResolutionCount() - 1 - resolution) {
  // Resolution 0 halves the precinct size, and a side of 1 would leave it none. Every side is
  // therefore held to the rule of the higher resolutions.
  settings.getPrecinctAndCodeblockSize(1);
  const auto [precinct, codeblock] = settings.getPrecinctAndCodeblockSize(resolution);
  precincts_ = Grid(tileComponent.subsampled(1u << reduction_, 1u << reduction_), precinct);
  // Reads precincts_, which must be set by now. Precincts of 64 by 64 cap the code-blocks at 32 by
  // 32, but at 64 by 64 in resolution 0.
  const Size limit = bandPrecinctSize();
  codeblockSize_ = {std::min(codeblock.width, limit.width),
                    std::min(codeblock.height, limit.height)};
}

Size ResolutionGeometry::bandPrecinctSize() const {
  const Size size = precincts_.cellSize();
  return resolution_ == 0 ? size : Size{size.width / 2, size.height / 2};
}

uint64_t ResolutionGeometry::precinctAt(Point bandPosition) const {
  // A band of a higher resolution has half its scale, and doubling a position leads back to the
  // coordinates of the precinct grid.
  const uint32_t scale = resolution_ == 0 ? 1 : 2;
  return precincts_.indexAt({bandPosition.x * scale, bandPosition.y * scale});
}

// T.800 B-15, one level at a time: a low-pass band takes the even positions, a high-pass the odd.
Rect ResolutionGeometry::toBand(const Rect& area, BandType band) const {
  if (resolution_ == 0) return area;
  // Bounds 3 and 8 hold columns 3 to 7. The low-pass band gets bounds 2 and 4 (columns 4 and 6),
  // the high-pass band 1 and 4 (columns 3, 5 and 7).
  auto x = [&](uint32_t bound) { return isHighPassX(band) ? bound / 2 : ceilDiv(bound, 2); };
  auto y = [&](uint32_t bound) { return isHighPassY(band) ? bound / 2 : ceilDiv(bound, 2); };
  return {x(area.x0), y(area.y0), x(area.x1), y(area.y1)};
}

void enumerateTileComponents(const CommonSettings& settings, const Rect& tile) {
  forEachResolution(settings, tile, [](uint16_t, const ResolutionGeometry&) {});
}

}  // namespace velzo::j2k::enc::common
