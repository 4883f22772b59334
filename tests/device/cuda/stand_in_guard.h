// Expects a test to give back all that it took from the stand-in, and undoes what it set there.
#pragma once

#include <gtest/gtest.h>

#include "tests/cuda_stand_in/control.h"

namespace velzo::test {

class StandInGuard {
 public:
  ~StandInGuard() {
    EXPECT_EQ(cuda_stand_in::liveObjects(), objectsBefore_);
    cuda_stand_in::stopFailing();
    cuda_stand_in::setDevices({cuda_stand_in::kDefaultDevice});
  }

 private:
  const size_t objectsBefore_ = cuda_stand_in::liveObjects();
};

}  // namespace velzo::test
