// The kernel variants that this processor can run.
#pragma once

#include <vector>

#include "common/platform/cpu_features.h"

namespace velzo::j2k::enc::cpu {

inline std::vector<InstructionSet> runnableInstructionSets() {
  std::vector<InstructionSet> sets;
  for (int set = 0; set <= static_cast<int>(bestInstructionSet()); ++set) {
    sets.push_back(static_cast<InstructionSet>(set));
  }
  return sets;
}

}  // namespace velzo::j2k::enc::cpu
