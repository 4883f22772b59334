/*
 * Checks the bytes that a writer commits to its output when fields are reserved early and filled
 * late, when header bits need stuffing, and when calls must fail. Each test attaches an output
 * with reset() before it writes.
 */
#include "codestream/codestream_writer.h"

#include "tests/codestream/fixtures.h"
#include "tests/support/errors.h"

namespace velzo::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

TEST(CodestreamWriter, HoldsBackChunksUntilTheirFieldsAreFilled) {
  const Bytes payload{5, 6, 7, 8, 9};
  for (const auto& sizes : std::vector<std::vector<size_t>>{{1}, {2}, {3, 1, 5}, {14}, {100}}) {
    ChunkedOutput output(sizes);
    CodestreamWriter writer({});
    writer.reset(output);
    writer.putByte(0);
    const FieldId first = writer.reserveU32();
    writer.putBytes(payload);
    const FieldId second = writer.reserveU32();
    writer.fillU32(second, 0x0A0B0C0D);
    // Filled last, so the field at offset 1 stays open while all 13 other bytes are already
    // written.
    writer.fillU32(first, 0x01020304);
    writer.terminate();

    // Each value equals its offset in the 1 + 4 + 5 + 4 bytes, so a misplaced byte shows.
    EXPECT_THAT(output.commits, ElementsAre(Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(output.filledCount, output.chunkCount());
  }
}

TEST(CodestreamWriter, StuffsHeaderBitsAndForgetsThemOnReset) {
  ChunkedOutput abandoned, output;
  CodestreamWriter writer({});
  writer.reset(abandoned);
  writer.putBits(0x7FF, 11);

  writer.reset(output);
  writer.putBits(0xFF, 8);
  writer.flushBits();
  writer.putBits(0x1FFFF, 17);
  writer.flushBits();
  writer.terminate();
  // After FF a byte starts with a zero bit, hence the 00 at the first flush. The 17 ones split
  // into 8, 7 and 2: FF, 7F, C0.
  EXPECT_THAT(output.commits, ElementsAre(Bytes{0xFF, 0x00, 0xFF, 0x7F, 0xC0}));
}

TEST(CodestreamWriter, RefusesMisuseAndUselessChunks) {
  ChunkedOutput output, exhausted;
  exhausted.chunkLimit = 0;
  CodestreamWriter writer({});
  writer.reset(output);
  const FieldId field = writer.reserveU32();
  // Stays unfilled, so terminate() has to refuse.
  writer.reserveU32();
  writer.fillU32(field, 1);
  EXPECT_THAT([&] { writer.fillU32(field, 2); },
              failsWith(ErrorCode::InvalidArgument, HasSubstr("redefine already defined chunk")));
  EXPECT_THAT([&] { writer.terminate(); },
              failsWith(ErrorCode::InvalidState, HasSubstr("some writes are still pending")));
  EXPECT_THAT([&] { writer.reset(exhausted); },
              failsWith(ErrorCode::InvalidArgument, HasSubstr("got NULL pointer as buffer")));
}

}  // namespace
}  // namespace velzo::test
