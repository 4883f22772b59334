#include "device/input_staging.h"

#include <cstring>

namespace velzo::j2k::enc::device {
namespace {

// Components that share bytes are requested together, and a tile right after its left neighbour.
constexpr size_t kMergeCandidates = 16;

bool rowsRunAlongX(const ComponentFormat& format) {
  return magnitude(format.strideX) <= magnitude(format.strideY);
}

struct Axis {
  int64_t stride;
  uint32_t count;

  uint64_t span() const { return magnitude(stride) * (count - 1); }
  uint64_t spanBelowFirst() const { return stride < 0 ? span() : 0; }
};

void pack(const HostRows& source, uint8_t* target) {
  if (source.pitch == source.rowBytes) {
    std::memcpy(target, source.first, source.packedBytes());
    return;
  }
  for (uint64_t row = 0; row < source.rows; ++row) {
    std::memcpy(target + row * source.rowBytes, source.first + row * source.pitch, source.rowBytes);
  }
}

}  // namespace

// Unsigned arithmetic wraps round to the right sum when a stride is negative.
ComponentFormat startingAt(ComponentFormat format, Point corner) {
  format.offset += corner.x * static_cast<uint64_t>(format.strideX) +
                   corner.y * static_cast<uint64_t>(format.strideY);
  return format;
}

SampleRegion SampleRegion::covering(HostSamples samples, const ComponentFormat& format, Size size) {
  Axis along{format.strideX, size.width};
  Axis across{format.strideY, size.height};
  if (!rowsRunAlongX(format)) std::swap(along, across);

  const uint32_t bytes = bytesPerSample(format.dataType);
  const uint64_t start = (format.offset - along.spanBelowFirst() - across.spanBelowFirst()) * bytes;
  if (across.count > 1 && along.span() < magnitude(across.stride)) {
    return {samples,      bytes,
            start,        (along.span() + 1) * bytes,
            across.count, magnitude(across.stride) * bytes};
  }
  const uint64_t length = (along.span() + across.span() + 1) * bytes;
  return {samples, bytes, start, length, 1, length};
}

// Samples of different widths stay apart: packing the rows would misalign the wider ones.
bool SampleRegion::mergeRegion(const SampleRegion& other) {
  if (other.samples != samples || other.sampleBytes != sampleBytes || other.rows != rows) {
    return false;
  }
  const uint64_t first = std::min(start, other.start);
  const uint64_t length = std::max(start + rowBytes, other.start + other.rowBytes) - first;
  if (length > rowBytes + other.rowBytes) return false;
  if (rows > 1 && (other.pitch != pitch || length > pitch)) return false;

  start = first;
  rowBytes = length;
  if (rows == 1) pitch = length;
  return true;
}

InputStaging::InputStaging(Owned<HostBuffer> pinned, const HostAllocatorCallbacks& allocator)
    : requests_(allocator), regions_(allocator), staging_(std::move(pinned)) {}

InputStaging::Ticket InputStaging::requestSamples(HostSamples samples,
                                                  const ComponentFormat& format, Size size) {
  const SampleRegion wanted = SampleRegion::covering(samples, format, size);
  for (size_t back = 1; back <= std::min(regions_.size(), kMergeCandidates); ++back) {
    SampleRegion& region = regions_[regions_.size() - back];
    SampleRegion merged = region;
    if (!merged.mergeRegion(wanted)) continue;
    requests_.push_back({format, regions_.size() - back, region});
    stagedBytes_ += merged.stagedBytes() - region.stagedBytes();
    region = merged;
    return requests_.size() - 1;
  }
  return addRegion(wanted, format);
}

InputStaging::Ticket InputStaging::requestBytes(HostSamples samples, uint64_t bytes) {
  // No format has samples of this width, so no other region joins this one.
  return addRegion({.samples = samples, .sampleBytes = 0, .rowBytes = bytes, .pitch = bytes}, {});
}

InputStaging::Ticket InputStaging::addRegion(const SampleRegion& region,
                                             const ComponentFormat& format) {
  // Once the request is listed, its region must not fail to follow.
  if (regions_.size() == regions_.capacity()) regions_.reserve(2 * regions_.size() + 1);
  requests_.push_back({format, regions_.size()});
  regions_.push_back({region});
  stagedBytes_ += region.stagedBytes();
  return requests_.size() - 1;
}

void InputStaging::withdrawFrom(Ticket ticket) noexcept {
  for (; requests_.size() > ticket; requests_.pop_back()) {
    const Request& last = requests_.back();
    SampleRegion& region = regions_[last.region];
    stagedBytes_ -= region.stagedBytes();
    if (last.before) {
      region = *last.before;
      stagedBytes_ += region.stagedBytes();
    } else {
      regions_.pop_back();
    }
  }
}

void InputStaging::buildBatchInput() {
  uint64_t deviceOffset = 0;
  uint64_t stagingOffset = 0;
  for (PlacedRegion& region : regions_) {
    region.deviceOffset = deviceOffset;
    region.stagingOffset = stagingOffset;
    deviceOffset += region.stagedBytes();
    if (!region.samples.direct) stagingOffset += region.stagedBytes();
  }

  staging_.resize(stagingOffset);
  for (const PlacedRegion& region : regions_) {
    if (!region.samples.direct) pack(region.hostRows(), &staging_[region.stagingOffset]);
  }
}

ComponentFormat InputStaging::stagedFormat(Ticket samples) const {
  ComponentFormat format = requests_[samples].format;
  const PlacedRegion& region = regions_[requests_[samples].region];
  const uint64_t position = format.offset * region.sampleBytes - region.start;
  const uint64_t packed = position / region.pitch * region.rowBytes + position % region.pitch;
  format.offset = (region.deviceOffset + packed) / region.sampleBytes;
  if (region.rows > 1) {
    int64_t& rowStride = rowsRunAlongX(format) ? format.strideY : format.strideX;
    const auto rowLength = static_cast<int64_t>(region.rowBytes / region.sampleBytes);
    rowStride = rowStride < 0 ? -rowLength : rowLength;
  }
  return format;
}

void InputStaging::uploadInputSamples(DeviceBuffer& buffer, uint64_t offset,
                                      DeviceTaskQueue& queue) const {
  for (const PlacedRegion& region : regions_) {
    const HostRows rows = region.hostRows();
    if (region.samples.direct) {
      buffer.loadData2D(rows, offset + region.deviceOffset, queue, Blocking::No);
    } else {
      buffer.loadData(&staging_[region.stagingOffset], offset + region.deviceOffset,
                      rows.packedBytes(), queue, Blocking::No);
    }
  }
}

}  // namespace velzo::j2k::enc::device
