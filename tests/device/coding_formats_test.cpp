#include "device/kernels/coding_formats.h"

#include <gtest/gtest.h>

#include "codestream/pass_count_codes.h"
#include "codestream/rate_budget.h"

namespace velzo::j2k::enc::device {
namespace {

// Kernels cannot call these rules of tier 2, and have them in a form of their own.
TEST(CodingFormats, AgreeWithTier2) {
  for (uint32_t passes = 1; passes <= kMaxPassCount; ++passes) {
    EXPECT_EQ(passCountCodeword(passes).bits, kPassCountCodes[passes].codeword) << passes;
    EXPECT_EQ(passCountCodeword(passes).length, kPassCountCodes[passes].length) << passes;
  }
  for (uint32_t bits = 0; bits < 256; ++bits) {
    EXPECT_EQ(mostHeaderBytes(bits), maxPacketHeaderBytes(bits)) << bits;
  }
}

}  // namespace
}  // namespace velzo::j2k::enc::device
