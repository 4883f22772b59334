#include "cpu/ebcot_work.h"

#include "cpu/ebcot_block_work.h"

namespace velzo::j2k::enc::cpu {
namespace {

// The strips of one resolution, over all of a task's components, are complete at the same time.
// Together they should keep several threads busy; beyond that, lower strips stay in the cache.
constexpr uint32_t kBlocksPerStrip = 128;
constexpr uint32_t kMinStripHeight = 32;

uint32_t stripHeightOf(const BandRecord& band, uint32_t componentCount) {
  const uint64_t blocksPerRow = uint64_t{std::max(band.codeblocks.columns(), 1u)} *
                                bandsOf(band.resolution).size() * componentCount;
  const auto blockRows = static_cast<uint32_t>(ceilDiv<uint64_t>(kBlocksPerStrip, blocksPerRow));
  // Code-block heights are powers of two.
  const uint32_t blockHeight = band.codeblocks.cellSize().height;
  return roundUp(std::max(blockRows * blockHeight, kMinStripHeight), blockHeight);
}

template <size_t... Index>
auto makeStrips(const HostAllocatorCallbacks& allocator, std::index_sequence<Index...>) {
  return std::array{(static_cast<void>(Index), BandStrip(allocator))...};
}

}  // namespace

EBCOTWork::EBCOTWork(EncodingContext& context)
    : context_(context),
      strips_(makeStrips(context.allocator(), std::make_index_sequence<kBlockEncoderCount>())) {}

void EBCOTWork::initBand(const BandRecord& band) {
  if (collecting_) std::exchange(collecting_, nullptr)->inUse = false;
  if (std::any_of(strips_.begin(), strips_.end(), [](auto& strip) { return strip.inUse.load(); })) {
    fail(ErrorCode::InvalidState, "Not all block encoders are available when initting new band.");
  }
  const Rect& area = band.codeblocks.area();
  band_ = &band;
  row_ = area.y0;
  stripHeight_ = stripHeightOf(band, context_.task().componentCount);

  // How many strips are used at once depends on timing. Reserving them all now keeps allocation
  // out of later images, and costs no memory until they are written to.
  const uint32_t tallest = std::min(area.height(), stripHeight_ + kMinRowsLeft);
  const size_t count =
      std::min<size_t>(ceilDiv(area.y1 - band.codeblocks.origin().y, stripHeight_), strips_.size());
  for (BandStrip& strip : std::span(strips_).first(count)) {
    strip.buffer.reserve(tallest * rowStride(area.width()));
  }
}

BandStrip& EBCOTWork::takeStrip() {
  const auto strip = std::find_if(strips_.begin(), strips_.end(),
                                  [](const BandStrip& candidate) { return !candidate.inUse; });
  if (strip == strips_.end()) fail(ErrorCode::InvalidState, "No block encoder is available.");

  const Grid& blocks = band_->codeblocks;
  const Rect& area = blocks.area();
  uint64_t end = uint64_t{roundDown(row_, blocks.cellSize().height)} + stripHeight_;
  if (end + kMinRowsLeft > area.y1) end = area.y1;
  strip->band = band_;
  strip->codeblocks = {area.clipped(area.x0, row_, area.x1, end), blocks.cellSize()};
  strip->inUse = true;
  return *strip;
}

BandEncoderWork::RowRequest EBCOTWork::rowsNeeded() {
  if (isDone()) return {};
  if (!collecting_) collecting_ = &takeStrip();
  const Rect& area = collecting_->codeblocks.area();
  return {area.y1 - row_, collecting_->rows().from(row_ - area.y0)};
}

void EBCOTWork::acceptRows(const StripSchedule& strip, SampleProviderWork& provider,
                           uint32_t rows) {
  row_ += rows;
  if (rows == 0 || row_ < collecting_->codeblocks.area().y1) return;
  strip.blockEncoders.add(*collecting_, provider, strip.step);
  collecting_ = nullptr;
}

}  // namespace velzo::j2k::enc::cpu
