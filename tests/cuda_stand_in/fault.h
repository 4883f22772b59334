// How the stand-in shows a mistake that a device would not report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace velzo::test::cuda_stand_in {

// Fills memory that nobody has written, or may write.
inline constexpr uint8_t kGarbage = 0xCD;

[[noreturn]] inline void fault(const char* mistake) {
  std::fprintf(stderr, "CUDA stand-in: %s\n", mistake);
  std::abort();
}

}  // namespace velzo::test::cuda_stand_in
