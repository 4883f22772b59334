#include "device/stage_parameters.h"

namespace velzo::j2k::enc::device {
namespace {

// Shifting a 32-bit container by 31 already leaves nothing but its sign.
constexpr uint8_t kLargestShift = 31;

// A level that starts on an odd row can take one more, and a CUDA grid has no room for a second.
constexpr uint32_t kMostGroupsDown = 65534;

FormatterComponent toRecord(const DeviceEncoderFormatter::Component& component) {
  const ComponentFormat& format = component.format;
  return {
      .offset = format.offset,
      .strideX = format.strideX,
      .strideY = format.strideY,
      .targetPitch = component.target.pitch,
      .containerBytes = static_cast<uint8_t>(bytesPerSample(format.dataType)),
      .bigEndian = isBigEndian(format.dataType),
      .bitDepth = format.bitDepth,
      .bitShift = std::min(format.bitShift, kLargestShift),
      .isSigned = format.isSigned,
      .upshift = static_cast<uint8_t>(component.upshift),
  };
}

WaveletPlane toRecord(const DeviceEncoderDWT::Plane& plane) { return {plane.offset, plane.pitch}; }

// Enough work-groups to fill a device, and that many more for every so many rows.
uint32_t rowPairsPerGroup(uint32_t rows, bool reversible) {
  const uint32_t groupStep = reversible ? 52 : 42;
  const uint32_t rowsPerStep = reversible ? 5208 : 5040;
  const uint32_t groups = std::min((rows / rowsPerStep + 1) * groupStep, kMostGroupsDown);
  return ceilDiv(ceilDiv(rows, 2), groups);
}

}  // namespace

FormatterParameters parametersFor(const DeviceEncoderFormatter::Arguments& job) {
  FormatterParameters parameters = {{}, job.size.width, job.size.height, job.reversible};
  for (size_t index = 0; index < job.components.size(); ++index) {
    parameters.components[index] = toRecord(job.components[index]);
  }
  return parameters;
}

WaveletLaunch launchFor(const DeviceEncoderDWT::Arguments& level) {
  const Rect& area = level.area;
  const uint32_t rows = level.endRow - level.firstRow;
  if (area.empty() || rows == 0) return {};

  FDWTParams parameters = {
      .columns = {area.width(), 0, area.width(), area.x0 % 2},
      .rows = {area.height(), level.firstRow, rows, (area.y0 + level.firstRow) % 2},
      .input = toRecord(level.input),
      .rowPairsPerGroup = rowPairsPerGroup(rows, level.reversible),
  };
  for (size_t band = 0; band < level.outputs.size(); ++band) {
    parameters.outputs[band] = toRecord(level.outputs[band]);
  }
  return {
      parameters,
      ceilDiv(waveletPairCount(&parameters.columns), waveletColumnPairsPerGroup(level.reversible)),
      ceilDiv(waveletPairCount(&parameters.rows), parameters.rowPairsPerGroup)};
}

}  // namespace velzo::j2k::enc::device
