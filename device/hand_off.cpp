#include "device/hand_off.h"

#include "codestream/flusher.h"

namespace velzo::j2k::enc::device {
namespace {

// A kernel cannot fail: it leaves such a block out, and says so in its record.
void checkBlock(const Codeblock& block) {
  checkBitPlanes(block.magnitudeBitPlanes, block.bitPlanes);
  if (block.overflowed) {
    const uint32_t decisions =
        decisionBound(block.x1 - block.x0, block.y1 - block.y0, block.magnitudeBitPlanes);
    fail(ErrorCode::InvalidState, "The codeword of a code-block exceeds the ",
         mqBytesFor(decisions), " bytes reserved for it.");
  }
}

// The downloaded code-blocks of one tile-component, as tier 2 wants to see them.
class DeviceCodeblocks final : public CodedBlockSource {
 public:
  DeviceCodeblocks(const PhaseSlot& slot, const ImageTask& task, const TileComponent& component)
      : slot_(slot), task_(task), component_(component) {}

  uint32_t count() const override { return component_.codeblockCount; }

  CodedBlock block(uint32_t index) override {
    const Codeblock& record = slot_.codeblocks[component_.firstCodeblock + index];
    const HostBand& band = component_.plan.bands()[record.band - component_.firstBand];
    const Point origin = band.codeblocks.area().origin();
    checkBlock(record);
    return {.tile = task_.tileIndex,
            .component = component_.component,
            .resolution = band.resolution,
            .band = band.type,
            .position = {origin.x + record.x0, origin.y + record.y0},
            .magnitudeBitPlanes = band.quantization.magnitudeBitPlanes,
            .bitPlanes = record.bitPlanes,
            .data = slot_.output.get(),
            .dataOffset = record.codedOffset,
            .truncations = truncationsOf(record),
            .layerEnds = layerEndsOf(record)};
  }

 private:
  std::span<const TruncationRecord> truncationsOf(const Codeblock& record) {
    size_t count = 0;
    for (uint32_t index = 1; index < record.truncationCount; ++index) {
      const TruncationPoint& point = slot_.truncationPoints[record.firstTruncation + index];
      truncations_[count++] = {.slope = point.slope,
                               .mqState = point.mqState,
                               .length = point.length - point.terminationBytes,
                               .passCount = point.passCount,
                               .terminationBytes = point.terminationBytes};
    }
    return std::span(truncations_).first(count);
  }

  std::span<const uint8_t> layerEndsOf(const Codeblock& record) const {
    if (record.layerMode != kLayerModeTable) return {};
    return {&slot_.layerTable[record.layerTableOffset], task_.image->settings().data().layerCount};
  }

  const PhaseSlot& slot_;
  const ImageTask& task_;
  const TileComponent& component_;
  std::array<TruncationRecord, kMaxBitPlanes> truncations_;
};

void flushImage(PhaseSlot& slot, const ImageWork& work) noexcept {
  Image& image = *work.image;
  const auto source = work.gpuRateControl ? RateControlSource::Device : RateControlSource::Host;
  image.guard([&] {
    for (const TaskWork& task : slot.tasksOf(work)) {
      for (const TileComponent& component : slot.componentsOf(task)) {
        if (image.hasFailed()) return;
        DeviceCodeblocks blocks(slot, *task.task, component);
        image.flusher().flushCodeblockBatch(blocks, source);
      }
    }
  });
}

}  // namespace

void flushPhase(PhaseSlot& slot) noexcept {
  for (const ImageWork& image : slot.images) flushImage(slot, image);
  slot.output.reset();
}

void finishPhase(PhaseSlot& slot, ImageQueue& queue) noexcept {
  for (ImageWork& image : slot.images) {
    // In large-image mode each pass has been flushed as it came.
    if (!slot.largeImageMode) flushImage(slot, image);
    image.userSamples.reset();
    for (const TaskWork& work : slot.tasksOf(image)) queue.finishTask(*work.task);
  }
  slot.reset();
}

void failPhaseImages(PhaseSlot& slot, const Exception& error) noexcept {
  for (const ImageWork& work : slot.images) work.image->setError(error);
}

}  // namespace velzo::j2k::enc::device
