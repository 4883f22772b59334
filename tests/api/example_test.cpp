// The first program that a newcomer runs: examples/encode.c, on good files and on bad ones.

#include <gmock/gmock.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "tests/support/decoder.h"

namespace velzo::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Runs the built example in a folder of its own for each test, and keeps its input, output and
// messages there until the fixture is destroyed.
class EncodeExample : public testing::Test {
 protected:
  EncodeExample() { fs::create_directory(folder); }
  ~EncodeExample() override { fs::remove_all(folder); }

  // Returns the exit status. The shell runs `prelude` first.
  int run(const std::string& file, const std::string& prelude = ":") const {
    // The temporary stream is closed at the end of the statement, so the whole file is on disk
    // before the program starts.
    std::ofstream(folder / "in.pnm", std::ios::binary) << file;
    // The default prelude ":" is a shell command that does nothing and succeeds, so the chain goes
    // on. Only the example's output is redirected to `messages`.
    const std::string command = "cd '" + folder.string() + "' && " + prelude +
                                " && '" VELZO_ENCODE "' in.pnm out.j2k >messages 2>&1";
    return WEXITSTATUS(std::system(command.c_str()));
  }

  // A missing file reads as empty content rather than as an error.
  template <class Content>
  Content read(const char* name) const {
    std::ifstream file(folder / name, std::ios::binary);
    return Content(std::istreambuf_iterator<char>(file), {});
  }

  void expectRefusal(int status, const std::string& message) const {
    EXPECT_EQ(status, EXIT_FAILURE);
    EXPECT_THAT(read<std::string>("messages"), HasSubstr(message));
    EXPECT_FALSE(fs::exists(folder / "out.j2k"));
  }

  // The process number keeps test programs that run at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("velzo_example_" + std::to_string(getpid()));
};

// Interleaves the planes pixel by pixel. Samples deeper than 8 bits take two bytes, the high one
// first: 0x1234 becomes 0x12, 0x34. All planes must have as many samples as the first.
std::string rasterOf(const Picture& picture) {
  std::string raster;
  for (size_t index = 0; index < picture[0].samples.size(); ++index) {
    for (const Plane& plane : picture) {
      if (plane.bitDepth > 8) raster += static_cast<char>(plane.samples[index] >> 8);
      raster += static_cast<char>(plane.samples[index]);
    }
  }
  return raster;
}

Picture noise(uint32_t width, uint32_t height, int components, int bitDepth) {
  return draw(Layout::planar(width, height, components, bitDepth), Content::Noise);
}

// Magenta where the deepest low-pass filter around the centre is positive, else green: the
// colour differences grow as far as they can.
Picture saturated() {
  constexpr int kSize = 64;
  // True for positions 19 to 45, which are at most 13 away from the centre at 32.
  auto inMainLobe = [](size_t position) { return std::abs(int(position) - kSize / 2) <= 13; };
  Picture picture = noise(kSize, kSize, 3, 8);
  for (size_t index = 0; index < kSize * kSize; ++index) {
    // Like the sign of a product: magenta if both coordinates are inside or both outside. So (32,
    // 32) and (0, 0) are magenta, while (32, 0) is green.
    const bool magenta = inMainLobe(index % kSize) == inMainLobe(index / kSize);
    picture[0].samples[index] = picture[2].samples[index] = magenta ? 255 : 0;
    picture[1].samples[index] = magenta ? 0 : 255;
  }
  return picture;
}

TEST_F(EncodeExample, EncodesAnyPictureExactly) {
  // The headers vary the separators, let comments follow a number directly and end in a carriage
  // return, and use leading zeros. The maximum value sets the depth: 1 gives 1 bit, 511 gives 9,
  // 65535 gives 16.
  const std::pair<std::string, Picture> cases[] = {
      {"P5 1 1 255 ", noise(1, 1, 1, 8)},
      {"P6\n# a comment\n37# another\r21\n65535# and a last one\n", noise(37, 21, 3, 16)},
      {"P5\r\n3\t70\r\n00511\n", noise(3, 70, 1, 9)},
      {"P6 90 70 1\n", noise(90, 70, 3, 1)},
      {"P6 64 64 255\n", saturated()},
  };
  for (const auto& [header, picture] : cases) {
    SCOPED_TRACE(header);
    ASSERT_EQ(run(header + rasterOf(picture)), 0) << read<std::string>("messages");
    EXPECT_EQ(decode(read<Bytes>("out.j2k")), picture);
  }
}

TEST_F(EncodeExample, FailureGivesAMessageAndNoOutput) {
  // Each file just misses being valid. 4294967297 is 2^32 + 1 and would pass as 1 if cut to 32
  // bits; "abcde" is one byte short of two pixels of three; with a maximum of 97, 'a' is allowed
  // and 'b', 98, is not.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not a binary PGM or PPM file"},
      {"P2 1 1 255 7", "not a binary PGM or PPM file"},
      {"P5 0 1 255 a", "bad width, height or maximum value"},
      {"P5 4294967297 1 255 a", "bad width, height or maximum value"},
      {"P5 1 1 65536 aa", "bad width, height or maximum value"},
      {"P6 2 1 255 abcde", "ends before its last sample"},
      {"P5 2 1 97 ab", "a sample exceeds the maximum value"},
  };
  for (const auto& [file, message] : cases) expectRefusal(run(file), message);

  // Room for the message, but not for the codestream.
  expectRefusal(run("P5 64 64 255 " + rasterOf(noise(64, 64, 1, 8)), "ulimit -f 1"),
                "cannot be written");
}

}  // namespace
}  // namespace velzo::test
