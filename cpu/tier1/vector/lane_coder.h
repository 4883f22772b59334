// The vector block coder. Each lane of one MQ coder works through a block, a bit-plane at a time,
// and takes up the group's next block when it is done.
#pragma once

#include "cpu/tier1/ebcot_u32v2.h"
#include "cpu/tier1/vector/lane_kernels.h"

namespace velzo::j2k::enc::cpu {

class LaneCoder final : public EBCOT {
 public:
  explicit LaneCoder(const LaneKernels& kernels) : kernels_(kernels) {}

  void encode(std::span<const CodeblockJob> group) override;

 private:
  struct Lane {
    BlockRecorder recorder;
    const uint8_t* symbolsEnd;
    SlicedBlock block;
    uint8_t symbols[kMaxPlaneSymbols + LaneKernels::kSymbolSlack];
    uint8_t bytes[kMaxPlaneBytes];
  };

  // Gives a lane that has no symbols left the next ones there are.
  void advance(uint32_t index);
  // False if the block needs no lane.
  bool beginBlock(Lane& lane, const CodeblockJob& job);
  void modelPlane(Lane& lane) const;
  void closePlane(Lane& lane, const uint8_t* bytesEnd, const MqRegisters& mq) const;
  uint32_t measureError(const Lane& lane, uint32_t planesLeftOut) const;
  void finishAlone(uint32_t index);

  const LaneKernels& kernels_;
  std::span<const CodeblockJob> waiting_;
  uint32_t busyLanes_ = 0;  // A bit for each.
  MqLanes mq_;
  Lane lanes_[kMaxLanes];
  EBCOTu32v2 scalarCoder_;  // For blocks so narrow and tall that their bitmaps would not fit.
};

}  // namespace velzo::j2k::enc::cpu
