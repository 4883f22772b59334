// Brings the host samples that a batch reads to the device: only the bytes that its tasks touch,
// and those that several of them share only once.
#pragma once

#include <optional>

#include "common/rect.h"
#include "config/sample_format.h"
#include "device/host_typed_buffer.h"
#include "device/memory_layout.h"

namespace velzo::j2k::enc::device {

// The same samples, with the one at `corner` first.
ComponentFormat startingAt(ComponentFormat format, Point corner);

struct HostSamples {
  const uint8_t* data = nullptr;
  bool direct = false;  // Page-locked, so that the device fetches them itself.

  bool operator==(const HostSamples&) const = default;
};

// Bytes of an image's samples, as rows along whichever axis has the longer stride. Where rows would
// overlap, there is a single one that spans them all.
struct SampleRegion {
  HostSamples samples;
  uint32_t sampleBytes = 1;
  uint64_t start = 0;
  uint64_t rowBytes = 0;
  uint64_t rows = 1;
  uint64_t pitch = 0;

  // The smallest that holds the format's first samples. They must not be none.
  static SampleRegion covering(HostSamples samples, const ComponentFormat& format, Size size);

  // Widens the region by one whose rows overlap or touch its own. Returns false for any other.
  bool mergeRegion(const SampleRegion& other);
  uint64_t stagedBytes() const { return alignedSize(rowBytes * rows); }
  HostRows hostRows() const { return {samples.data + start, rowBytes, rows, pitch}; }
};

class InputStaging {
 public:
  // Counts the requests, from 0.
  using Ticket = size_t;

  InputStaging(Owned<HostBuffer> pinned, const HostAllocatorCallbacks& allocator);

  Ticket requestSamples(HostSamples samples, const ComponentFormat& format, Size size);
  // The first bytes of a buffer, just as they stand.
  Ticket requestBytes(HostSamples samples, uint64_t bytes);
  Ticket nextTicket() const { return requests_.size(); }
  // Takes back this request and all later ones.
  void withdrawFrom(Ticket ticket) noexcept;

  uint64_t stagedBytes() const { return stagedBytes_; }

  // Fixes the regions' places, and copies those that are not direct into page-locked memory.
  void buildBatchInput();

  // After buildBatchInput, and relative to the start of the input area.
  ComponentFormat stagedFormat(Ticket samples) const;
  uint64_t stagedOffset(Ticket bytes) const {
    return regions_[requests_[bytes].region].deviceOffset;
  }
  void uploadInputSamples(DeviceBuffer& buffer, uint64_t offset, DeviceTaskQueue& queue) const;

 private:
  struct PlacedRegion : SampleRegion {
    uint64_t deviceOffset = 0;
    uint64_t stagingOffset = 0;
  };

  struct Request {
    ComponentFormat format;
    size_t region = 0;
    std::optional<SampleRegion> before;  // The region as it was, unless this request made it.
  };

  Ticket addRegion(const SampleRegion& region, const ComponentFormat& format);

  Vector<Request> requests_;
  Vector<PlacedRegion> regions_;
  uint64_t stagedBytes_ = 0;
  HostTypedBuffer<uint8_t> staging_;
};

}  // namespace velzo::j2k::enc::device
