// The partition of an image into tiles, resolutions, bands, precincts and code-blocks (T.800 B.3
// to B.7), shared by tier 2 and every encoder.
#pragma once

#include <span>

#include "common/grid.h"
#include "config/common_settings.h"

namespace velzo::j2k::enc::common {

enum class BandType : uint32_t { LL, HL, LH, HH };

constexpr bool isHighPassX(BandType band) { return band == BandType::HL || band == BandType::HH; }
constexpr bool isHighPassY(BandType band) { return band == BandType::LH || band == BandType::HH; }

// LL for resolution 0, else HL, LH and HH.
std::span<const BandType> bandsOf(uint8_t resolution);

// A band's place among those of its resolution.
constexpr uint32_t indexInResolution(BandType band) {
  return saturatingSub(static_cast<uint32_t>(band), 1);
}

// Of a tile-component with so many resolutions.
constexpr uint32_t bandCountOf(uint32_t resolutionCount) { return 3 * resolutionCount - 2; }

Grid tileGrid(const CommonSettings& settings);

// A tile in the samples of one component (T.800 B-12).
Rect tileComponentArea(const CommonSettings& settings, const Rect& tile, uint16_t component);

// Where that area begins in the input, counted from the component's first sample.
Point inputOrigin(const CommonSettings& settings, const Rect& tileComponent, uint16_t component);

// One resolution of a tile-component.
class ResolutionGeometry {
 public:
  ResolutionGeometry() = default;
  // Fails if the settings' precincts are too small for this resolution.
  ResolutionGeometry(const CommonSettings& settings, const Rect& tileComponent, uint8_t resolution);

  uint8_t resolution() const { return resolution_; }
  // How often the tile-component was halved to give this resolution.
  uint8_t reduction() const { return reduction_; }
  // In the resolution's own coordinates (T.800 B-14), like the precincts (B-16).
  const Rect& area() const { return precincts_.area(); }
  const Grid& precincts() const { return precincts_; }

  // Everything below is in band coordinates.
  std::span<const BandType> bands() const { return bandsOf(resolution_); }
  Rect bandArea(BandType band) const { return toBand(area(), band); }
  // After the limit that the precincts set (T.800 B-17, B-18).
  Size codeblockSize() const { return codeblockSize_; }

  Grid codeblocks(BandType band) const { return {bandArea(band), codeblockSize_}; }
  Grid codeblocks(BandType band, uint64_t precinct) const {
    return {toBand(precincts_[precinct], band), codeblockSize_};
  }
  // The precinct that holds a position of any of the bands.
  uint64_t precinctAt(Point bandPosition) const;

 private:
  Size bandPrecinctSize() const;
  Rect toBand(const Rect& area, BandType band) const;

  Grid precincts_;
  Size codeblockSize_;
  uint8_t resolution_ = 0;
  uint8_t reduction_ = 0;
};

// Calls visit(component, geometry) for every resolution of a tile, component by component.
template <class Visit>
void forEachResolution(const CommonSettings& settings, const Rect& tile, Visit visit) {
  for (uint16_t component = 0; component < settings.getComponentCount(); ++component) {
    const Rect area = tileComponentArea(settings, tile, component);
    for (uint8_t resolution = 0; resolution < settings.getResolutionCount(); ++resolution) {
      visit(component, ResolutionGeometry(settings, area, resolution));
    }
  }
}

// Visits every resolution of a tile's components, so that an unusable precinct size is refused
// before any sample is coded.
void enumerateTileComponents(const CommonSettings& settings, const Rect& tile);

}  // namespace velzo::j2k::enc::common
