/*
 * Drives a task as two nested loops made of works that push each other. Each round of
 * nextTileComponent starts a group, and nextStrip runs again whenever a strip's works have
 * finished. A failed image leaves both loops early but still reaches finalization, which hands the
 * context back.
 */
#include "cpu/control_works.h"

#include "cpu/cpu_encoder.h"

namespace velzo::j2k::enc::cpu {

void EncodingFinalizationWork::finish(WorkQueue&) { context_.encoder().taskFinished(context_); }

EncodingWork::EncodingWork(EncodingContext& context, EncodingFinalizationWork& finalization)
    : Work(context),
      finalization_(finalization),
      nextTileComponentWork_(context, *this),
      parser_(context),
      blockEncoders_(context, *this, nextTileComponentWork_) {}

void EncodingWork::start() {
  nextTileComponent_ = 0;
  parser_.reset();
  nextTileComponentWork_.push();
}

void EncodingWork::nextTileComponent() {
  Image& image = context_.image();
  const auto remaining = context_.tileComponents().subspan(nextTileComponent_);
  if (remaining.empty() || image.hasFailed()) {
    image.releaseInputSamples(context_.task());
    return finalization_.push();
  }
  image.guard([&] { nextTileComponent_ += parser_.init(remaining); });
  // Stands for the strips still to be scheduled, so that block coding which finishes early cannot
  // start the next group. nextStrip releases it once no strip is left.
  nextTileComponentWork_.addDependency();
  nextStrip();
}

// Works are wired from the parser down and it is pushed last, so a strip that fails half wired
// drains like any other.
void EncodingWork::nextStrip() {
  Image& image = context_.image();
  if (image.hasFailed() || parser_.allStripsDone()) {
    return nextTileComponentWork_.releaseDependency();
  }
  parser_.addFollower(*this);
  image.guard([&] { parser_.scheduleStrip(*this, blockEncoders_); });
  blockEncoders_.dispatch(parser_.allStripsDone());
  parser_.push();
}

}  // namespace velzo::j2k::enc::cpu
