// The order of the rate-control kernels (kernels/rate_control), which every backend follows.
#pragma once

#include "device/stages.h"

namespace velzo::j2k::enc::device {

// Named after the kernel bodies, which say what shape of launch they take.
enum class RateControlStep {
  // Once for the batch.
  AddBlockToBins,
  InitializeBlock,
  CumulateBinsInParts,
  CumulateBinsAcrossParts,

  // Once for each level.
  CarryEarlierLayers,
  AssignPrecinctToVolume,
  ApplyBinBounds,
  FindCandidateBins,
  OfferCandidates,
  AccountForPacketBeforeThreshold,
  ComputeOverload,
  SortCandidateTiles,
  MergeCandidateTiles,
  FindThreshold,
  ApplyThreshold,
  AccountForPacketAfterThreshold,
  UpdateBinBounds
};

inline constexpr size_t kRateControlStepCount =
    static_cast<size_t>(RateControlStep::UpdateBinBounds) + 1;

// Enqueues all levels at once: the host's copy of the volumes says what they are, and nothing is
// read back.
class SteppedRateController : public DeviceEncoderRateController {
 public:
  void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) final;

 protected:
  // The volumes of one nesting level.
  struct Level {
    uint32_t firstVolume = 0;
    uint32_t endVolume = 0;

    uint32_t size() const { return endVolume - firstVolume; }
  };

  // A step may be over zero code-blocks or precincts.
  virtual void launch(RateControlStep, Level, const Arguments&, const BufferTable&,
                      DeviceTaskQueue&) = 0;
};

}  // namespace velzo::j2k::enc::device
