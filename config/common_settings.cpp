#include "config/common_settings.h"

#include <atomic>

namespace velzo::j2k::enc::common {
namespace {

constinit std::atomic<uint64_t> nextSettingsId = 1;

}  // namespace

CommonSettings::CommonSettings(const HostAllocatorCallbacks& allocator)
    : data_(allocator), settingsId_(nextSettingsId++) {}

ImageGeometry CommonSettings::getImageGeometry() const {
  ImageGeometry geometry{data_.imageArea, data_.tileOrigin, data_.tileSize, getComponentCount()};
  if (geometry.tileSize.width == 0) {
    geometry.tileOrigin.x = geometry.area.x0;
    geometry.tileSize.width = geometry.area.width();
  }
  if (geometry.tileSize.height == 0) {
    geometry.tileOrigin.y = geometry.area.y0;
    geometry.tileSize.height = geometry.area.height();
  }
  return geometry;
}

uint16_t CommonSettings::getComponentCount() const {
  return isV210() ? kJointComponents : static_cast<uint16_t>(data_.componentFormats.size());
}

Sampling CommonSettings::getComponentSampling(uint16_t component) const {
  if (isV210()) return component == 0 ? Sampling{1, 1} : Sampling{2, 1};
  const ComponentFormat& format = data_.componentFormats.at(component);
  return {format.samplingFactorX, format.samplingFactorY};
}

PrecinctAndCodeblockSize CommonSettings::getPrecinctAndCodeblockSize(uint8_t resolution) const {
  const Size precinct = data_.precinctSize;
  if (resolution == 0) return {{precinct.width / 2, precinct.height / 2}, data_.codeblockSize};
  if (precinct.width < 2) {
    fail(ErrorCode::InvalidArgument, "Precinct width must be at least 2 in non-zero resolutions.");
  }
  if (precinct.height < 2) {
    fail(ErrorCode::InvalidArgument, "Precinct height must be at least 2 in non-zero resolutions.");
  }
  return {precinct, data_.codeblockSize};
}

}  // namespace velzo::j2k::enc::common
