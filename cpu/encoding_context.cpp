/*
 * Builds the flat record arrays that describe one task: its tile-components, their resolutions and
 * the bands of those. A parent finds its children by the index of the first one, so the order of
 * appending is what links the arrays. bindTask has to come before buildTileStructures, which reads
 * the bound task and counts on empty arrays.
 */
#include "cpu/encoding_context.h"

#include "codestream/flusher.h"
#include "codestream/rate_budget.h"
#include "cpu/control_works.h"
#include "cpu/cpu_encoder.h"

namespace velzo::j2k::enc::cpu {

EncodingContext::EncodingContext(CpuEncoder& encoder)
    : encoder_(encoder),
      tileComponents_(encoder.allocator(), "tile components"),
      resolutions_(encoder.allocator(), "resolutions"),
      bands_(encoder.allocator(), "bands"),
      initialization_(makeOwned<EncodingInitializationWork>(encoder.allocator(), *this)) {}

EncodingContext::~EncodingContext() = default;

WorkQueue& EncodingContext::workQueue() const { return encoder_.workQueue(); }

void EncodingContext::bindTask(ImageTask& task, CpuEncodingImageContext& imageContext) {
  task_ = &task;
  imageContext_ = &imageContext;
  tileComponents_.clear();
  resolutions_.clear();
  bands_.clear();
  // Has to restart for each task, as addResolution only ever raises it.
  mostBitPlanes_ = 0;
}

void EncodingContext::start() { initialization_->push(); }

void EncodingContext::buildTileStructures() {
  const CommonSettings& settings = image().settings();
  const uint32_t end = task_->firstComponent + task_->componentCount;
  // Component numbers index componentFormats, so a task with components 2 and 3 needs at least 4
  // formats.
  if (settings.data().componentFormats.size() < end) {
    fail(ErrorCode::InvalidArgument, "Format of input samples is not supported in CPU decoder.");
  }
  for (uint16_t component = task_->firstComponent; component < end; ++component) {
    // The reference stays valid because the loop below appends to the other two arrays only. With
    // 6 resolutions each, the second tile-component gets firstResolution 6, and its highest
    // resolution is at 6 + 6 - 1 = 11.
    const TileComponentRecord& tileComponent =
        tileComponents_.append({.component = component,
                                .area = tileComponentArea(settings, task_->area, component),
                                .reversible = settings.data().lossless,
                                .firstResolution = static_cast<uint32_t>(resolutions_.size()),
                                .resolutionCount = settings.getResolutionCount()});
    // Levels go up from 0, because nextLower() steps back one record and highestResolution() takes
    // the last one.
    for (uint8_t level = 0; level < tileComponent.resolutionCount; ++level) {
      addResolution(tileComponent, level);
    }
  }
}

void EncodingContext::addResolution(const TileComponentRecord& tileComponent, uint8_t level) {
  const CommonSettings& settings = image().settings();
  const uint16_t component = tileComponent.component;
  const ResolutionGeometry geometry(settings, tileComponent.area, level);
  // firstBand is the size of bands_ before this resolution adds to it. band() adds
  // indexInResolution(type), so geometry.bands() has to list the types in that same order.
  resolutions_.append({.level = level,
                       .reversible = tileComponent.reversible,
                       .area = geometry.area(),
                       .firstBand = static_cast<uint32_t>(bands_.size())});

  const uint64_t volumeMask = selectRateVolume(settings, component, level);
  for (BandType type : geometry.bands()) {
    const CpuBand band{type, tileComponent.reversible,
                       computeBandQuantization(settings, component, level, type)};
    bands_.append({band, component, level, geometry.codeblocks(type), volumeMask});
    mostBitPlanes_ = std::max<uint32_t>(mostBitPlanes_, band.quantization.magnitudeBitPlanes);
  }
  // A resolution with a zero mask adds nothing to the header estimate.
  if (volumeMask) {
    image().flusher().addHeaderEstimate(
        component, level, estimateResolutionCodestreamBytes(settings, component, geometry));
  }
}

}  // namespace velzo::j2k::enc::cpu
