/*
 * Drives one image from its main header to the end marker under a single lock. `beginImage`
 * prepares the tree, the writer and rate control; each batch is then checked, filed in the tree
 * and followed by an attempt to write packets. With rate limits that attempt waits for the last
 * code-block and settles the layers first. Any failure on this path aborts the codestream and is
 * thrown on to the caller.
 */
#include "codestream/flusher.h"

#include "codestream/main_header.h"
#include "codestream/rate_budget.h"

namespace velzo::j2k::enc::common {

Flusher::Flusher(const HostAllocatorCallbacks& allocator, uint64_t sampleThreshold)
    : sampleThreshold_(sampleThreshold),
      writer_(allocator),
      structure_(allocator),
      tileParts_(allocator, writer_, structure_),
      rateControl_(allocator, structure_) {}

// Before the lock is left, so that no other thread goes on with a half-written packet.
template <class Step>
void Flusher::abortOnFailure(Step step) {
  // `abort` enters `flushLock_` again on the same thread, so the lock has to be recursive.
  try {
    step();
  } catch (...) {
    abort();
    throw;
  }
}

void Flusher::beginImage(const CommonSettings& settings, OutputBufferBlockSource& output,
                         const Logger& logger) {
  ScopedLock lock(flushLock_);
  writer_.detach();
  logger_ = logger;
  rateControlSource_.reset();
  // Must be read before `complete_` is cleared: only the tree of a finished image with the same
  // settings is taken over.
  const bool reuses = complete_ && reusableSettingsId_ == settings.settingsId();
  complete_ = false;
  terminated_ = false;

  abortOnFailure([&] {
    if (reuses) {
      structure_.resetForReuse();
    } else {
      const bool retainsNodes = !isLargeImage(settings);
      structure_.init(settings, retainsNodes);
      // Once the structure has bounded the number of packets, and before anything is written.
      if (settings.hasRateLimits()) checkRateLimitsCanBeKept(structure_);
      reusableSettingsId_ = retainsNodes ? std::optional(settings.settingsId()) : std::nullopt;
    }
    writer_.reset(output);
    writeMainHeader(writer_, settings);
    // A rate-limited stream of equal images hears of its empty tile-parts only once.
    tileParts_.beginImage(reuses && settings.hasRateLimits() ? std::nullopt
                                                             : std::optional(logger));
    if (settings.hasRateLimits()) rateControl_.initBins();
    // Without rate limits, packets that need no code-blocks can go out at once. With them this
    // returns early unless the image has no code-blocks at all.
    writeWhatIsReady();
  });
}

bool Flusher::flushCodeblockBatch(CodedBlockSource& batch, RateControlSource source) {
  ScopedLock lock(flushLock_);
  // An empty batch returns before `checkBatch`, so it does not decide the image's rate control
  // source.
  if (terminated_ || batch.count() == 0) return complete_;
  abortOnFailure([&] {
    checkBatch(source);
    collectCodeblocks(batch);
    writeWhatIsReady();
  });
  return complete_;
}

// After completion the writer has already let go of its source, so nothing is committed twice, but
// the tree is lost for reuse.
void Flusher::abort() noexcept {
  ScopedLock lock(flushLock_);
  terminated_ = true;
  reusableSettingsId_.reset();
  structure_.clear();
  writer_.abort();
}

bool Flusher::isComplete() const {
  ScopedLock lock(flushLock_);
  return complete_;
}

void Flusher::addHeaderEstimate(uint16_t component, uint8_t resolution, uint64_t bytes) {
  ScopedLock lock(flushLock_);
  if (terminated_ || complete_ || !structure_.settings().hasRateLimits()) return;
  rateControl_.group(component, resolution).headerEstimate += bytes;
}

bool Flusher::isLargeImage(const CommonSettings& settings) const {
  const ImageGeometry image = settings.getImageGeometry();
  // The product saturates, so an overflow counts as large. With the default threshold, 8000 x 8000
  // samples in 3 components make exactly 192,000,000 and are not yet large.
  return !settings.hasRateLimits() &&
         saturatingMul(image.area.area(), image.componentCount) > sampleThreshold_;
}

void Flusher::checkBatch(RateControlSource source) {
  if (complete_) {
    fail(ErrorCode::InvalidState,
         "Errror while formatting codestream. Flusher::flushCodeblockBatch() (T2) was called for "
         "some image even though it's packets' data is fully written into codestream");
  }
  // The first batch compares its source with itself and passes; later ones must match it.
  if (rateControlSource_.value_or(source) != source) {
    fail(ErrorCode::InvalidState,
         "Errror while formatting codestream. Flusher::flushCodeblockBatch() (T2)\n"
         "    Explanation: Some batches were rate controlled on GPU and some not... This is "
         "illegal!");
  }
  rateControlSource_ = source;
}

void Flusher::collectCodeblocks(CodedBlockSource& batch) {
  for (uint32_t index = 0, count = batch.count(); index < count; ++index) {
    const CodedBlock coded = batch.block(index);
    const auto points = structure_.truncations(structure_.addCodeblock(coded));
    // Empty for blocks outside rate control, without passes, or with no point in any device layer.
    // The span refers to a list that the next `addCodeblock` may move.
    if (points.empty()) continue;
    if (rateControlSource_ == RateControlSource::Device && coded.layerEnds.empty()) {
      fail(ErrorCode::Unsupported, "getTruncationByLayer() should not be ever called on CPU.");
    }
    rateControl_.group(coded.component, coded.resolution).addTruncations(points);
  }
}

void Flusher::writeWhatIsReady() {
  if (structure_.settings().hasRateLimits()) {
    // Layers can be chosen only when the points of the whole image are known.
    if (!structure_.hasAllCodeblocks()) return;
    if (rateControlSource_ == RateControlSource::Device) {
      rateControl_.checkDeviceLayers(logger_);
    } else {
      rateControl_.allocateAllVolumes();
    }
  }
  if (tileParts_.writePackets()) finishCodestream();
}

void Flusher::finishCodestream() {
  // Checked before the end marker is written, so a codestream with missing packets never gets one
  // from here.
  if (tileParts_.hasLeftPacketsOut()) {
    fail(ErrorCode::Unsupported,
         "Creation of incomplete codestream is not supported. If that wasn't your intention, "
         "please check your configuration of progression order volumes and/or tile-parts.");
  }
  writer_.putMarker(Marker::EOC);
  writer_.terminate();
  // Set last: if `terminate` fails over an unfilled field, the image does not count as complete.
  complete_ = true;
}

}  // namespace velzo::j2k::enc::common
