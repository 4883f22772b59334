// The work-groups of the coding kernels, for their entry points and their launches.
#pragma once

#include "device/kernels/prelude.h"

BEGIN_DEVICE_NAMESPACE

enum {
  kSmallGroup = 64,
  kLargeGroup = 256,

  // These groups have a row of lanes for each code-block.
  kDistortionLanes = 32,
  kDistortionRows = 8,
  kCompactorLanes = 64,
  kCompactorRows = 4
};

END_DEVICE_NAMESPACE
