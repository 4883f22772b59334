// The device memory of the encoders that were configured without a limit.
#pragma once

#include <algorithm>
#include <span>

#include "common/arithmetic.h"

namespace velzo::j2k::enc::api {

// What a device's budget leaves after the explicit limits on it is split evenly among its entries
// that have none. `budgetOf` is asked once for each device, with the first entry on it.
template <class Entry, class BudgetOf>
void assignDefaultShares(std::span<Entry> entries, BudgetOf&& budgetOf) {
  for (auto first = entries.begin(); first != entries.end(); ++first) {
    auto onDevice = [&](const Entry& entry) { return entry.device == first->device; };
    if (std::any_of(entries.begin(), first, onDevice)) continue;

    uint64_t left = budgetOf(*first);
    uint32_t sharers = 0;
    for (const Entry& entry : entries) {
      if (!onDevice(entry)) continue;
      left = saturatingSub(left, entry.memoryLimit);
      sharers += entry.memoryLimit == 0;
    }
    for (Entry& entry : entries) {
      if (onDevice(entry) && entry.memoryLimit == 0) entry.memoryLimit = left / sharers;
    }
  }
}

}  // namespace velzo::j2k::enc::api
