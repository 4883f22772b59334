/*
 * Turns the coding of one block into its codeword bytes and truncation points, while counting down
 * the bit-planes that are left. `recordEmptyPoint` sets the point count to 1, and each
 * `recordPass` then takes the next index and is compared with the point before it, so the order
 * matters. In fast mode the counter table can end the block early.
 */
#include "cpu/tier1/block_recorder.h"

#include "common/error.h"
#include "cpu/tier1/distortion.h"

namespace velzo::j2k::enc::cpu {
namespace {

// A block without a volume must be kept out: `volumeOf` would give 64 for an empty mask, which is
// no volume's index.
bool feedsCounterTable(const CodeblockJob& job) {
  return job.counterTable && job.block->volumeMask != 0;
}

}  // namespace

// The highest bit set in any magnitude gives the number of planes: magnitudes 5 and 9 have the OR
// 13, so 4 planes are to be coded.
BlockRecorder::BlockRecorder(const CodeblockJob& job, uint32_t magnitudeBits)
    : job_(&job),
      points_(job.truncations + job.block->firstTruncation),
      planesLeft_(std::bit_width(magnitudeBits)),
      capacity_(
          maxCodewordBytes(job.block->area.size(), job.band->quantization.magnitudeBitPlanes)) {
  if (job.band->orientation > BandType::HH) {
    fail(ErrorCode::InvalidState, "Illegal band type #",
         static_cast<uint32_t>(job.band->orientation));
  }
  checkBitPlanes(job.band->quantization.magnitudeBitPlanes, planesLeft_);
}

void BlockRecorder::recordEmptyPoint(uint32_t error) {
  CpuCodeblock& block = *job_->block;
  block.bitPlanes = static_cast<uint8_t>(planesLeft_);
  block.truncationCount = 1;
  block.usedBytes = 0;
  points_[0] = {.distortion = distortion(error)};
  job_->output[block.outputOffset - 1] = 0;
}

void BlockRecorder::recordPass(std::span<const uint8_t> bytes, const MqRegisters& mq,
                               uint32_t error) {
  // Both steps come before the point is filled in: its length must include these bytes, and
  // `distortion` measures at the level of `planesLeft_`.
  appendBytes(bytes, static_cast<uint8_t>(mq.lastByte));
  --planesLeft_;

  const uint32_t index = job_->block->truncationCount++;
  const uint32_t snapshot = mq.snapshot();
  const uint8_t terminationBytes = MqTerminator::terminationBytes(snapshot, length_ == 0);
  points_[index] = {.mqState = snapshot,
                    .length = length_ + terminationBytes,
                    .distortion = distortion(error),
                    .passCount = static_cast<uint8_t>(passCountOf(index)),
                    .terminationBytes = terminationBytes};

  // A refused point stays: rate control may still find room for it.
  if (feedsCounterTable(*job_) && !job_->counterTable->acceptTruncationPoint(
                                      points_[index - 1], points_[index], volumeOf(*job_->block))) {
    planesLeft_ = 0;
  }
}

float BlockRecorder::distortion(uint32_t error) const {
  return DistortionLevel(planesLeft_).distortion(error, job_->band->quantization);
}

void BlockRecorder::appendBytes(std::span<const uint8_t> bytes, uint8_t lastByte) {
  CpuCodeblock& block = *job_->block;
  const auto length = static_cast<uint32_t>(length_ + bytes.size());
  // Checked before anything is copied, with room for the longest termination, so a refused
  // codeword writes nothing out of bounds.
  if (length + MqTerminator::kMaxBytes > capacity_) {
    fail(ErrorCode::InvalidState, "The codeword of a code-block exceeds the ", capacity_,
         " bytes reserved for it.");
  }
  // The first new byte replaces the provisional last byte of the pass before. From length 0, three
  // bytes go to offsets -1 to 1 and `lastByte` to 2, which is where the next call starts.
  uint8_t* heldBack = job_->output + block.outputOffset - 1 + length_;
  *std::copy(bytes.begin(), bytes.end(), heldBack) = lastByte;
  length_ = length;
  block.usedBytes = length + MqTerminator::kMaxBytes;
}

void updateThresholds(std::span<const CodeblockJob> jobs) {
  const CounterTable* updated = nullptr;
  for (const CodeblockJob& job : jobs) {
    // Only neighbouring jobs with the same table are merged; a table that returns after another
    // one is updated again.
    if (!feedsCounterTable(job) || job.counterTable == updated) continue;
    job.counterTable->updateThresholds();
    updated = job.counterTable;
  }
}

}  // namespace velzo::j2k::enc::cpu
