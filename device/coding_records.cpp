#include "device/coding_records.h"

#include "codestream/rate_budget.h"

namespace velzo::j2k::enc::device {
namespace {

// Gives each code-block its record, and the next free room in the coding stages' memory.
class CodeblockWriter final : public WaveletPlan::BlockSink {
 public:
  explicit CodeblockWriter(PhaseSlot& slot) : slot_(slot) {}

  bool setup(TileComponent& component) {
    const CommonSettings& settings = slot_.images[component.image].settings();
    for (uint8_t resolution = 0; resolution < settings.getResolutionCount(); ++resolution) {
      const bool limited = selectRateVolume(settings, component.component, resolution) != 0;
      layerModes_[resolution] = limited ? kLayerModeHost : kLayerModeUnlimited;
    }
    component_ = &component;
    component.firstCodeblock = static_cast<uint32_t>(used_.codeblocks);
    const bool last = component.plan.setup(*this);
    component.codeblockCount = static_cast<uint32_t>(used_.codeblocks) - component.firstCodeblock;
    return last;
  }

  const CodingSizes& used() const { return used_; }

 private:
  void addBlock(uint32_t bandIndex, const Rect& block, uint64_t coefficientOffset) override {
    const HostBand& band = component_->plan.bands()[bandIndex];
    const Point origin = band.codeblocks.area().origin();
    Codeblock& record = slot_.codeblocks.append({});
    record.x0 = block.x0 - origin.x;
    record.y0 = block.y0 - origin.y;
    record.x1 = block.x1 - origin.x;
    record.y1 = block.y1 - origin.y;
    record.codedOffset = kMqOutputLead + used_.mqBytes;
    record.contextOffset = used_.contextBytes;
    record.band = component_->firstBand + bandIndex;
    record.coefficientOffset = coefficientOffset;
    record.firstTruncation = used_.truncationPoints;
    record.layerMode = layerModes_[band.resolution];
    record.magnitudeBitPlanes = band.quantization.magnitudeBitPlanes;
    used_.add(block.size(), record.magnitudeBitPlanes);
  }

  PhaseSlot& slot_;
  const TileComponent* component_ = nullptr;
  std::array<uint8_t, kMaxResolutions> layerModes_{};
  CodingSizes used_;
};

}  // namespace

void writeBandRecords(PhaseSlot& slot) {
  for (const TileComponent& component : slot.components) {
    for (const HostBand& band : component.plan.bands()) {
      const Rect& area = band.codeblocks.area();
      slot.bands.append({.orientation = static_cast<uint32_t>(band.type),
                         .x0 = area.x0,
                         .y0 = area.y0,
                         .x1 = area.x1,
                         .y1 = area.y1,
                         .pitch = band.pitch(),
                         .distortionWeight = band.quantization.distortionWeight,
                         .stepSize = band.quantization.stepSize,
                         .inverseStepSize = 1.0f / band.quantization.stepSize,
                         .magnitudeBitPlanes = band.quantization.magnitudeBitPlanes});
    }
  }
}

bool setupPass(PhaseSlot& slot) {
  slot.codeblocks.clear();
  slot.codeblocks.reserve(slot.sizes.coding.codeblocks);
  CodeblockWriter writer(slot);
  bool last = true;
  for (TileComponent& component : slot.components) last &= writer.setup(component);
  slot.truncationPoints.resize(writer.used().truncationPoints);
  return last;
}

}  // namespace velzo::j2k::enc::device
