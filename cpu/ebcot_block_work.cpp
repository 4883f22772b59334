#include "cpu/ebcot_block_work.h"

#include "cpu/cpu_encoder.h"
#include "cpu/tier1/truncation_hull.h"

namespace velzo::j2k::enc::cpu {
namespace {

// In steps. The further the wavelet works run ahead, the less often a thread finds nothing to code,
// and the more of the coefficients have left the cache by then.
uint32_t blockCodingDelay(uint32_t threadCount) { return std::clamp(threadCount, 1u, 6u); }

// A group for every thread, as far as the sizes allow.
uint32_t groupCount(uint32_t blocks, uint32_t threadCount) {
  return std::max(std::min(threadCount, blocks / BlockCoder::kMinGroupSize),
                  ceilDiv(blocks, BlockCoder::kMaxGroupSize));
}

}  // namespace

void EbcotBlockWork::collectCodeblocks() {
  // The parts run from the highest down, and the lowest resolutions have the dearest blocks.
  std::sort(strips_.begin(), strips_.end(), [](const BandStrip* a, const BandStrip* b) {
    return std::tuple(a->band->resolution, a->band->component, a->band->orientation) <
           std::tuple(b->band->resolution, b->band->component, b->band->orientation);
  });
  batch_ = context_.imageContext().acquireCodeblockBatch();
  batch_->reset(context_.task().tileIndex);
  for (const BandStrip* strip : strips_) {
    const BandRecord& band = *strip->band;
    batch_->addBand(
        {band.component, band.resolution, band.orientation, band.quantization.magnitudeBitPlanes},
        strip->codeblocks, band.volumeMask);
  }
  const uint32_t groups = groupCount(batch_->count(), context_.encoder().threadCount());
  batch_->reserveResults(groups);
  partCount = groups;
}

void EbcotBlockWork::runPart(uint32_t part) {
  const uint32_t index = partCount - 1 - part;
  const uint32_t begin = shareBegin(index, batch_->count());
  const uint32_t end = shareBegin(index + 1, batch_->count());
  const auto group = batch_->codeblocks().subspan(begin, end - begin);

  const auto coder = context_.encoder().acquireBlockCoder();
  encodeGroup(*coder, group);
  keepCodewords(*coder, group, index);
  if (context_.imageContext().rateFeedback()) return;
  for (CodeblockBatch::Entry& entry : group) {
    if (entry.block.volumeMask) computeTruncationHull(entry.block, batch_->truncations());
  }
}

void EbcotBlockWork::encodeGroup(BlockCoder& coder, std::span<CodeblockBatch::Entry> group) {
  std::array<CodeblockJob, BlockCoder::kMaxGroupSize> jobs;
  CodeblockJob* job = jobs.data();
  uint64_t outputOffset = 0;
  for (CodeblockBatch::Entry& entry : group) {
    BandStrip& strip = *strips_[entry.band];
    const Rect& area = entry.block.area;
    const Point corner = strip.codeblocks.area().origin();
    const Rows rows = strip.rows();
    entry.block.outputOffset = ++outputOffset;
    outputOffset += maxCodewordBytes(area.size(), strip.band->quantization.magnitudeBitPlanes);
    *job++ = {.band = strip.band,
              .block = &entry.block,
              .coefficients = rows[area.y0 - corner.y] + (area.x0 - corner.x),
              .stride = rows.stride,
              .truncations = batch_->truncations(),
              .output = coder.output.data(),
              .counterTable = context_.imageContext().rateFeedback()};
  }
  coder.ebcot->encode({jobs.data(), group.size()});
}

// Room for the worst case is many times what blocks use, and tier 2 may hold them until the image
// ends. So they are coded into memory that is reused at once, and only what they use is kept.
void EbcotBlockWork::keepCodewords(const BlockCoder& coder, std::span<CodeblockBatch::Entry> group,
                                   uint32_t index) {
  size_t size = 0;
  for (const CodeblockBatch::Entry& entry : group) size += entry.block.usedBytes;
  auto [bytes, offset] = context_.imageContext().allocateCodeBytes(size);
  for (CodeblockBatch::Entry& entry : group) {
    CpuCodeblock& block = entry.block;
    std::copy_n(coder.output.data() + block.outputOffset, block.usedBytes, bytes->data() + offset);
    entry.group = index;
    block.outputOffset = std::exchange(offset, offset + block.usedBytes);
  }
  batch_->setCodeBytes(index, std::move(bytes));
}

void EbcotBlockWork::finish(WorkQueue&) {
  for (BandStrip* strip : strips_) strip->inUse = false;
  strips_.clear();
  if (batch_) context_.imageContext().submit(std::move(batch_));
  pool_.release(*this);
}

BlockEncoderPool::BlockEncoderPool(EncodingContext& context, Work& join, Work& nextTileComponent)
    : context_(context),
      join_(join),
      nextTileComponent_(nextTileComponent),
      encoders_("unnamed", context.allocator(), kBlockEncoderCount, context, *this) {}

void BlockEncoderPool::add(BandStrip& strip, SampleProviderWork& provider, uint32_t step) {
  if (!collecting_) {
    collecting_ = encoders_.tryAcquire();
    if (!collecting_) fail(ErrorCode::InvalidState, "No block encoder is available.");
    collecting_->priority.step = step + blockCodingDelay(context_.encoder().threadCount());
    collecting_->partCount = 0;
    collecting_->addDependency();
  }
  provider.addFollower(*collecting_);
  collecting_->add(strip);
}

void BlockEncoderPool::dispatch() noexcept {
  EbcotBlockWork* const encoder = std::exchange(collecting_, nullptr);
  if (!encoder) return;
  context_.image().guard([&] { encoder->collectCodeblocks(); });
  nextTileComponent_.addDependency();
  // Taken before the count is raised, since an older encoder may release it at once.
  join_.addDependency();
  if (++busyCount_ < encoders_.size()) join_.releaseDependency();
  encoder->releaseDependency();
}

void BlockEncoderPool::release(EbcotBlockWork& encoder) {
  encoders_.release(&encoder);
  if (busyCount_-- == encoders_.size()) join_.releaseDependency();
  nextTileComponent_.releaseDependency();
}

}  // namespace velzo::j2k::enc::cpu
