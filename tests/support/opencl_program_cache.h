// Keeps built programs on disk for the tests that follow, each of which is a process of its own.
// PoCL's own cache is found by way of its preprocessor, which takes longer than most tests do.
#pragma once

#include "tests/support/opencl_layer.h"

struct _cl_icd_dispatch;

namespace velzo::test::opencl_layer {

// Names the directory. Without it every program is built from its source.
inline constexpr char kProgramCacheVariable[] = "VELZO_TEST_PROGRAM_CACHE";

// Replaces the table's calls on programs. Only the same text with the same options is found again.
void installProgramCache(_cl_icd_dispatch& calls);

}  // namespace velzo::test::opencl_layer
