#include "device/kernels/coding_formats.h"

#include <gtest/gtest.h>

#include "codestream/byte_sink.h"
#include "codestream/pass_count_codes.h"

namespace velzo::j2k::enc::device {
namespace {

// Kernels cannot call these rules of tier 2, and have them in a form of their own.
TEST(CodingFormats, AgreeWithTier2) {
  for (uint32_t passes = 1; passes <= kMaxPassCount; ++passes) {
    EXPECT_EQ(passCountCodeword(passes).bits, kPassCountCodes[passes].codeword) << passes;
    EXPECT_EQ(passCountCodeword(passes).length, kPassCountCodes[passes].length) << passes;
  }
}

TEST(CodingFormats, NoHeaderExceedsTheBoundForItsBits) {
  auto bytesOf = [](uint64_t bits, uint32_t count) {
    ByteCounter counter;
    counter.putBits(bits, count);
    counter.flushBits();
    return counter.offset();
  };
  for (uint32_t count = 1; count <= 18; ++count) {
    uint64_t longest = 0;
    for (uint64_t bits = 0; bits >> count == 0; ++bits) {
      longest = std::max(longest, bytesOf(bits, count));
    }
    EXPECT_EQ(mostHeaderBytes(count), longest) << count;
  }
  // All ones are the worst case.
  for (uint32_t count = 1; count <= 56; ++count) {
    EXPECT_EQ(mostHeaderBytes(count), bytesOf((uint64_t{1} << count) - 1, count)) << count;
  }
}

}  // namespace
}  // namespace velzo::j2k::enc::device
