#include "cpu/ebcot_block_work.h"

#include "cpu/cpu_encoder.h"

namespace velzo::j2k::enc::cpu {
namespace {

// In steps. The further the wavelet works run ahead, the less often a thread finds nothing to code,
// and the more of the coefficients have left the cache by then.
uint32_t blockCodingDelay(uint32_t threadCount) {
  constexpr uint32_t kLongestDelay = 6;
  return std::clamp(threadCount, 1u, kLongestDelay);
}

// Lanes fall idle towards the end of a group, which a large group pays for less often. But after
// the last strip whole threads fall idle, and small groups let them end together.
struct Grouping {
  uint64_t groupsPerThread;
  uint64_t minSize;
};
constexpr Grouping kRunningGrouping{1, kPreferredGroupSize * 3 / 2};
constexpr Grouping kClosingGrouping{3, kPreferredGroupSize * 3 / 4};

}  // namespace

void EbcotBlockWork::add(BandStrip& strip) {
  strips_.push(&strip);
  blockCount_ += strip.codeblocks.count();
}

void EbcotBlockWork::formGroups(bool lastStrip) {
  // The lowest resolutions have the dearest blocks, which should not be left for last.
  std::sort(strips_.begin(), strips_.end(), [](const BandStrip* a, const BandStrip* b) {
    return std::tuple(a->band->resolution, a->band->component, a->band->orientation) <
           std::tuple(b->band->resolution, b->band->component, b->band->orientation);
  });
  const auto [groupsPerThread, minSize] = lastStrip ? kClosingGrouping : kRunningGrouping;
  const uint64_t wanted =
      std::min(groupsPerThread * context_.encoder().workerThreads(), blockCount_ / minSize);
  partCount =
      static_cast<uint32_t>(std::max(wanted, ceilDiv(blockCount_, BlockCoder::kMaxGroupSize)));
}

void EbcotBlockWork::runPart(uint32_t part) {
  const auto coder = context_.encoder().acquireBlockCoder();
  coder->beginGroup(context_.image().settings().data().codeblockSize, context_.mostBitPlanes());

  // The parts run from the highest down.
  const uint32_t group = partCount - 1 - part;
  uint64_t begin = shareBegin(group, blockCount_);
  uint64_t end = shareBegin(group + 1, blockCount_);
  for (BandStrip* strip : strips_) {
    const uint64_t count = strip->codeblocks.count();
    for (uint64_t index = begin; index < std::min(end, count); ++index) {
      addCodeblock(*coder, *strip, strip->codeblocks[index]);
    }
    begin = saturatingSub(begin, count);
    end = saturatingSub(end, count);
  }
  coder->encodeGroup(context_.imageContext());
}

void EbcotBlockWork::addCodeblock(BlockCoder& coder, BandStrip& strip, const Rect& area) const {
  const Point corner = strip.codeblocks.area().origin();
  const Rows rows = strip.rows();
  coder.add(context_.task().tileIndex, *strip.band, area,
            {rows[area.y0 - corner.y] + (area.x0 - corner.x), rows.stride});
}

void EbcotBlockWork::finish(WorkQueue&) {
  for (BandStrip* strip : strips_) strip->inUse = false;
  strips_.clear();
  blockCount_ = 0;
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
    collecting_->priority.step = step + blockCodingDelay(context_.encoder().workerThreads());
    collecting_->addDependency();
  }
  provider.addFollower(*collecting_);
  collecting_->add(strip);
}

void BlockEncoderPool::dispatch(bool lastStrip) noexcept {
  EbcotBlockWork* const encoder = std::exchange(collecting_, nullptr);
  if (!encoder) return;
  encoder->formGroups(lastStrip);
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
