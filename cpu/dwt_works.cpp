/*
 * Schedules the forward wavelet transform as a recursion over resolutions, with rows pulled on
 * demand. When a level plans a strip, it first asks its consumers how many rows they lack, so that
 * the outputs fit their buffers. Once its last input row is promised, it arms a vertical work and
 * the horizontal works behind it, which write straight into those buffers. The low side may feed
 * another level, which is then scheduled in the same call. Samples are computed only later, in
 * runPart.
 */
#include "cpu/dwt_works.h"

#include "cpu/cpu_encoder.h"

namespace velzo::j2k::enc::cpu {
namespace {

constexpr uint32_t kMaxParts = 4;
// The two horizontal works and the strip's join.
constexpr uint32_t kVerticalFollowers = 3;
constexpr uint32_t kHorizontalFollowers = 5;

// Consumers that leave n rows make a level leave 2n - 1 outputs, and that less its lag of inputs.
static_assert(2 * BandEncoderWork::kMinRowsLeft - 1 >= DwtStrip::kMinRowsLeft);
static_assert(2 * BandEncoderWork::kMinRowsLeft - kReach97 >= BandEncoderWork::kMinRowsLeft);

}  // namespace

ResolutionConsumer::ResolutionConsumer() = default;
ResolutionConsumer::~ResolutionConsumer() = default;

// Recurses through DwtVerticalWork::init, which binds the next lower resolution, until level 0
// ends the chain with the LL band.
void ResolutionConsumer::init(EncodingContext& context, const ResolutionRecord& resolution) {
  if (resolution.level > 0) {
    if (!verticalWork_) verticalWork_ = makeOwned<DwtVerticalWork>(context.allocator(), context);
    verticalWork_->init(resolution);
    current_ = verticalWork_.get();
  } else {
    if (!bandWork_) bandWork_ = makeOwned<EBCOTWork>(context.allocator(), context);
    bandWork_->initBand(context.band(resolution, BandType::LL));
    current_ = bandWork_.get();
  }
}

DwtHorizontalWork::DwtHorizontalWork(EncodingContext& context, Side side)
    : SampleProviderWork(context, kHorizontalFollowers, "DwtHorizontalWork"), side_(side) {}

void DwtHorizontalWork::init(const ResolutionRecord& resolution, BandEncoderWork& lowPass,
                             BandEncoderWork& highPass) {
  resolution_ = &resolution;
  lowPass_ = &lowPass;
  highPass_ = &highPass;
}

// Also keeps the consumers' write positions for runPart, so it must run before each startStrip,
// and not again until that strip's parts have finished.
uint32_t DwtHorizontalWork::rowsNeeded() {
  const auto low = lowPass_->rowsNeeded();
  const auto high = highPass_->rowsNeeded();
  lowTarget_ = low.target;
  highTarget_ = high.target;
  return std::min(low.missing, high.missing);
}

void DwtHorizontalWork::startStrip(const StripSchedule& strip, Work& vertical, Rows source,
                                   uint32_t rows) {
  source_ = source;
  sourceRows_ = rows;
  arm(strip.step, uint64_t{resolution_->area.width()} * rows, std::min(rows, kMaxParts));
  vertical.addFollower(*this);
  addFollower(strip.join);
  // The consumers count these rows before they are written, and any work that they complete
  // follows this one.
  lowPass_->acceptRows(strip, *this, rows);
  highPass_->acceptRows(strip, *this, rows);
}

void DwtHorizontalWork::runPart(uint32_t part) {
  DWT::Horizontal* const kernel = resolution_->reversible ? dwt_.horizontal53 : dwt_.horizontal97;
  const Rect& area = resolution_->area;
  const uint32_t end = shareBegin(part + 1, sourceRows_);
  for (uint32_t row = shareBegin(part, sourceRows_); row < end; ++row) {
    kernel(source_[row], lowTarget_[row], highTarget_[row], area.width(), area.x0 % 2 != 0);
  }
}

void DwtHorizontalWork::describe(BufferStream& text) const {
  text << "DWT-H";
  if (resolution_) text << "-R" << resolution_->level;
  describeStep(text << (side_ == Side::Low ? "-LOW" : "-HIGH"));
}

DwtVerticalWork::DwtVerticalWork(EncodingContext& context)
    : Work(context, kVerticalFollowers, "DwtVerticalWork"),
      strip_(context.allocator()),
      low_(context, DwtHorizontalWork::Side::Low),
      high_(context, DwtHorizontalWork::Side::High),
      hl_(context),
      lh_(context),
      hh_(context) {}

void DwtVerticalWork::init(const ResolutionRecord& resolution) {
  resolution_ = &resolution;
  inputRow_ = outputRow_ = outputEnd_ = resolution.area.y0;
  strip_.init(resolution.area, resolution.reversible);

  // Must precede low_.init, which dereferences the consumer chosen here.
  lowerResolution_.init(context_, EncodingContext::nextLower(resolution));
  hl_.initBand(context_.band(resolution, BandType::HL));
  lh_.initBand(context_.band(resolution, BandType::LH));
  hh_.initBand(context_.band(resolution, BandType::HH));
  low_.init(resolution, *lowerResolution_, hl_);
  high_.init(resolution, lh_, hh_);
}

BandEncoderWork::RowRequest DwtVerticalWork::rowsNeeded() {
  if (outputRow_ == resolution_->area.y1) return {};
  // Only between strips: planning clears the strip's buffer, so the works of the strip before must
  // have finished.
  if (outputRow_ == outputEnd_) planStrip();
  return {strip_.inputEnd() - inputRow_, strip_.input(inputRow_)};
}

// As many outputs as the consumers have room for. Low-pass row n is output 2n, and high-pass row n
// is output 2n + 1.
void DwtVerticalWork::planStrip() {
  // With outputRow_ at 5, the next low-pass row is 3 and the next high-pass row 2. Room for four
  // of each gives ends of 7 and 6, so the strip stops before output 12.
  const uint64_t lowEnd = ceilDiv(outputRow_, 2) + low_.rowsNeeded();
  const uint64_t highEnd = outputRow_ / 2 + high_.rowsNeeded();
  const uint64_t end = 2 * std::min(lowEnd, highEnd);
  const uint32_t y1 = resolution_->area.y1;
  // If y1 is 13, the high side ends at row 6 and `end` is 12. The extra one takes in output 12,
  // the last low-pass row.
  outputEnd_ = end + 1 >= y1 ? y1 : static_cast<uint32_t>(end);
  strip_.advance(outputEnd_);
}

void DwtVerticalWork::acceptRows(const StripSchedule& strip, SampleProviderWork& provider,
                                 uint32_t rows) {
  inputRow_ += rows;
  // Without the test for zero, a finished level would be armed again, since its inputRow_ stays at
  // the end.
  if (rows == 0 || inputRow_ < strip_.inputEnd()) return;

  // A step later, so that one component's rows are split while they are still in the cache.
  arm(strip.step + 1, uint64_t{resolution_->area.width()} * (outputEnd_ - outputRow_), kMaxParts);
  provider.addFollower(*this);
  addFollower(strip.join);
  startHorizontalWorks(strip);
  outputRow_ = outputEnd_;
}

void DwtVerticalWork::startHorizontalWorks(const StripSchedule& strip) {
  // Outputs 5 to 11 give the high side four rows from 5 and the low side three from 6, both at
  // twice the stride. A strip of one output starts one work only.
  for (uint32_t offset = 0; offset < std::min(outputEnd_ - outputRow_, 2u); ++offset) {
    const uint32_t first = outputRow_ + offset;
    const Rows outputs = strip_.output(first);
    DwtHorizontalWork& work = first % 2 == 0 ? low_ : high_;
    work.startStrip(strip, *this, {outputs.data, 2 * outputs.stride},
                    ceilDiv(outputEnd_ - first, 2));
  }
}

// The parts share out the columns in whole cache lines.
void DwtVerticalWork::runPart(uint32_t part) {
  const uint32_t width = resolution_->area.width();
  const uint32_t line = ceilDiv(context_.encoder().cacheLineSize(), sizeof(Coefficient));
  auto firstColumnOf = [&](uint32_t index) {
    // Where a line holds 16 coefficients, a share from column 25 begins at 16 instead. The last
    // end stays at the width, or the columns past the last whole line would be skipped. In a
    // narrow area some parts get no columns.
    return index == partCount ? width : roundDown(shareBegin(index, width), line);
  };
  strip_.transform(firstColumnOf(part), firstColumnOf(part + 1) - firstColumnOf(part));
}

void DwtVerticalWork::describe(BufferStream& text) const {
  text << "DWT-V";
  if (resolution_) text << "-R" << resolution_->level;
  describeStep(text);
}

}  // namespace velzo::j2k::enc::cpu
