#include "device/kernels/coding_formats.h"

#include <gtest/gtest.h>

#include "codestream/pass_count_codes.h"

namespace velzo::j2k::enc::device {
namespace {

// Kernels cannot read this table of tier 2, and have it in a form of their own.
TEST(CodingFormats, AgreeWithTier2) {
  for (uint32_t passes = 1; passes <= kMaxPassCount; ++passes) {
    EXPECT_EQ(passCountCodeword(passes), kPassCountCodes[passes].codeword) << passes;
  }
}

}  // namespace
}  // namespace velzo::j2k::enc::device
