// The working record of one task in flight: its tile-components, resolutions and bands, and the
// works that code them. It serves task after task and keeps its memory.
#pragma once

#include "cpu/image_context.h"
#include "cpu/tier1/codeblock.h"
#include "cpu/work.h"

namespace velzo::j2k::enc::cpu {

class CpuEncoder;
class EncodingInitializationWork;

struct TileComponentRecord {
  uint16_t component = 0;
  Rect area;
  bool reversible = false;
  uint32_t firstResolution = 0;
  uint8_t resolutionCount = 0;
};

struct ResolutionRecord {
  uint8_t level = 0;
  bool reversible = false;
  Rect area;
  uint32_t firstBand = 0;
};

struct BandRecord : CpuBand {
  uint16_t component = 0;
  uint8_t resolution = 0;
  Grid codeblocks;
  uint64_t volumeMask = 0;
};

// Only the initialisation work writes the records.
class EncodingContext {
 public:
  explicit EncodingContext(CpuEncoder& encoder);
  ~EncodingContext();

  void bindTask(ImageTask& task, CpuEncodingImageContext& imageContext);
  // Pushes the task's first work. Its last one calls CpuEncoder::taskFinished.
  void start();
  void buildTileStructures();

  CpuEncoder& encoder() const { return encoder_; }
  WorkQueue& workQueue() const;
  const HostAllocatorCallbacks& allocator() const { return bands_.allocator(); }
  ImageTask& task() const { return *task_; }
  Image& image() const { return *task_->image; }
  CpuEncodingImageContext& imageContext() const { return *imageContext_; }

  std::span<const TileComponentRecord> tileComponents() const { return tileComponents_; }
  const ResolutionRecord& highestResolution(const TileComponentRecord& tileComponent) const {
    return resolutions_[tileComponent.firstResolution + tileComponent.resolutionCount - 1];
  }
  static const ResolutionRecord& nextLower(const ResolutionRecord& resolution) {
    return *(&resolution - 1);
  }
  const BandRecord& band(const ResolutionRecord& resolution, BandType type) const {
    return bands_[resolution.firstBand + indexInResolution(type)];
  }
  // The largest Mb of its bands.
  uint32_t mostBitPlanes() const { return mostBitPlanes_; }

 private:
  void addResolution(const TileComponentRecord& tileComponent, uint8_t level);

  CpuEncoder& encoder_;
  ImageTask* task_ = nullptr;
  CpuEncodingImageContext* imageContext_ = nullptr;
  NamedBuffer<TileComponentRecord> tileComponents_;
  NamedBuffer<ResolutionRecord> resolutions_;  // Each tile-component's, from level 0 up.
  NamedBuffer<BandRecord> bands_;
  uint32_t mostBitPlanes_ = 0;
  Owned<EncodingInitializationWork> initialization_;
};

}  // namespace velzo::j2k::enc::cpu
