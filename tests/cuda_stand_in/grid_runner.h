// Runs a kernel on the calling thread, with a fiber for each thread of a block.
#pragma once

#include <cuda_runtime.h>

namespace velzo::test::cuda_stand_in {

// Whether a device would take it.
bool hasValidShape(const Launch& launch);

// One thread at a time may call this.
void runGrid(const Launch& launch);

}  // namespace velzo::test::cuda_stand_in
