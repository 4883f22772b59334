// The small numbers that name threads in log lines.
#pragma once

#include "common/namespaces.h"

namespace velzo::common::thread {

// 1, 2, 3, ... in the order in which threads first ask; 0 if the thread cannot be registered.
int32_t getCurrentThreadNumber() noexcept;

// Frees the registry at unload. A thread that still asks gets 0.
void releaseThreadNumbers() noexcept;

}  // namespace velzo::common::thread
