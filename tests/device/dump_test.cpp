/*
 * Dumps parts of a 20-byte buffer, with a null path as hexadecimal lines on the standard output
 * and with a path as raw bytes in a file. A selection that leaves the buffer is cut short or
 * reported in print, while a file that cannot be opened or written throws.
 */
#include <gmock/gmock.h>
#include <unistd.h>

#include <fstream>
#include <numeric>
#include <sstream>

#include "tests/device/plain_buffer.h"
#include "tests/support/errors.h"

namespace velzo::j2k::enc::device {
namespace {

class Dump : public testing::Test {
 protected:
  // Byte n holds the n-th letter from A, so the output shows which offset it came from: 2 is C, or
  // 43.
  Dump() { std::iota(buffer_.content.begin(), buffer_.content.end(), 'A'); }

  std::string printed(DeviceBuffer& buffer, uint64_t offset, uint64_t bytes) {
    testing::internal::CaptureStdout();
    buffer.dump(offset, bytes, nullptr, queue_);
    return testing::internal::GetCapturedStdout();
  }

  PlainBuffer buffer_{20};
  PlainQueue queue_;
};

TEST_F(Dump, PrintsWhatLiesInsideTheBuffer) {
  // From offset 2 only 18 of the 30 bytes exist. They fill a line of 16 and one of 2, whose label
  // 10 counts from the selection's start.
  EXPECT_EQ(printed(buffer_, 2, 30),
            "Selection reaches out of buffer region and will be truncated to 18 Bytes\n"
            "00000000\t43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 \n"
            "00000010\t53 54 \n\n");
  EXPECT_EQ(printed(buffer_, 20, 1), "Dump selection out of buffer region (offset >= 20)!\n");
  PlainBuffer empty(0);
  EXPECT_EQ(printed(empty, 0, 1), "Buffer is empty!\n");
}

TEST_F(Dump, WritesAFileOrSaysWhyNot) {
  const std::string path = testing::TempDir() + "velzo_dump_" + std::to_string(getpid());
  buffer_.dump(1, 3, path.c_str(), queue_);
  EXPECT_EQ((std::ostringstream() << std::ifstream(path).rdbuf()).str(), "BCD");
  std::remove(path.c_str());

  EXPECT_THAT([&] { buffer_.dump(1, 3, "", queue_); },
              test::failsWith(ErrorCode::MissingPointer,
                              "In PlainBuffer::dump() - fopen() failed to open file: '' !"));
  // On Linux this device opens normally and refuses what is written to it, so it reaches the error
  // after the opening.
  EXPECT_THAT([&] { buffer_.dump(1, 3, "/dev/full", queue_); },
              test::failsWith(ErrorCode::System, testing::HasSubstr("failed to write 3Bytes")));
}

}  // namespace
}  // namespace velzo::j2k::enc::device
