/*
 * Launches the kernels in the order of the RateControlStep values, first the steps for the batch
 * and then the rest once for each level. The volumes must come sorted by level, since a level is
 * taken as a run of equal values: levels 0, 0 and 1 give the ranges [0, 2) and [2, 3).
 */
#include "device/rate_controller.h"

namespace velzo::j2k::enc::device {

void SteppedRateController::run(const Arguments& arguments, const BufferTable& table,
                                DeviceTaskQueue& queue) {
  using enum RateControlStep;
  const auto launchSteps = [&](RateControlStep first, RateControlStep last, Level level) {
    for (auto step = static_cast<int>(first); step <= static_cast<int>(last); ++step) {
      launch(RateControlStep{step}, level, arguments, table, queue);
    }
  };
  launchSteps(AddBlockToBins, CumulateBinsAcrossParts, {});

  const std::span<const RateControlState> volumes = arguments.hostStates;
  for (Level level; level.endVolume < volumes.size();) {
    level.firstVolume = level.endVolume;
    bool firstLayerOnly = true;
    while (level.endVolume < volumes.size() &&
           volumes[level.endVolume].level == volumes[level.firstVolume].level) {
      firstLayerOnly &= volumes[level.endVolume++].layer == 0;
    }
    // Without a volume of a later layer there is nothing to carry, so the level starts one step
    // further on.
    launchSteps(firstLayerOnly ? AssignPrecinctToVolume : CarryEarlierLayers, UpdateBinBounds,
                level);
  }
}

}  // namespace velzo::j2k::enc::device
