// Keeps the results of a block as its bit-planes are coded, and decides when it is finished.
#pragma once

#include "cpu/tier1/ebcot.h"
#include "cpu/tier1/mq_encoder.h"

namespace velzo::j2k::enc::cpu {

// The one writer of a block's bytes and points: it refuses whatever would not fit their room.
class BlockRecorder {
 public:
  BlockRecorder() = default;
  // `magnitudeBits` is the OR of the block's magnitudes.
  BlockRecorder(const CodeblockJob& job, uint32_t magnitudeBits);

  const CodeblockJob& job() const { return *job_; }
  bool measuresDistortion() const { return job_->block->volumeMask != 0; }
  // The bit-planes that are still to be coded; 0 also once fast mode has stopped the block.
  uint32_t planesLeft() const { return planesLeft_; }

  // Comes first. The error is the sum of the DistortionLevel terms of all the block's bit-planes.
  void recordEmptyPoint(uint32_t error);
  // Closes a cleanup pass, with the bytes that its bit-plane made final and the error that is left.
  void recordPass(std::span<const uint8_t> bytes, const MqRegisters& mq, uint32_t error);

 private:
  float distortion(uint32_t error) const;
  void appendBytes(std::span<const uint8_t> bytes, uint8_t lastByte);

  const CodeblockJob* job_ = nullptr;
  CpuTruncationPoint* points_ = nullptr;
  uint32_t planesLeft_ = 0;
  uint32_t length_ = 0;  // With the byte that the coder holds back.
  uint32_t capacity_ = 0;
};

// In fast mode, lets the blocks still to come profit from the bytes that these have counted.
void updateThresholds(std::span<const CodeblockJob> jobs);

}  // namespace velzo::j2k::enc::cpu
