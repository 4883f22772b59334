// Random images and settings, end to end, against the independent decoder.
#include <gmock/gmock.h>

#include "tests/support/codestream_check.h"
#include "tests/support/decoder.h"
#include "tests/support/random_case.h"

namespace velzo::test {
namespace {

constexpr uint32_t kGroups = 8;
constexpr uint32_t kCasesPerGroup = 50;

// Each bit that the step sizes keep is worth 6 dB, up to the precision of the decoder's 9/7
// filter.
double leastPsnr(const Recipe& recipe, const Plane& plane) {
  constexpr double kAllowance = 12;
  return 6.02 * std::min(plane.bitDepth * recipe.quantization, 17.0f) - kAllowance;
}

void expectFaithful(const RandomCase& drawn, const Bytes& codestream) {
  const Recipe& recipe = drawn.recipe;
  const CodestreamInfo info = checkCodestream(codestream);
  checkLimits(info, recipe.limits, recipe.tileParts);

  const Picture decoded = decode(codestream);
  ASSERT_EQ(decoded.size(), drawn.picture.size());
  if (!recipe.limits.empty()) return;
  if (recipe.lossless) {
    EXPECT_EQ(decoded, scaled(drawn.picture, recipe.signalledBitDepth));
    return;
  }
  for (size_t component = 0; component < decoded.size(); ++component) {
    const Plane& original = drawn.picture[component];
    EXPECT_GT(psnr({original}, {decoded[component]}), leastPsnr(recipe, original));
  }
}

class RandomTest : public testing::TestWithParam<uint32_t> {};

// Some limits are drawn too small even for the headers and empty packets. Raised to the least that
// the failure names, such a limit holds exactly those.
TEST_P(RandomTest, ConformsKeepsLimitsAndRepeatsItself) {
  const ContextHandle reused = createCpuContext(8);
  for (uint32_t index = 0; index < kCasesPerGroup; ++index) {
    const uint32_t seed = GetParam() * kCasesPerGroup + index;
    RandomCase drawn = drawCase(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << drawn.recipe);
    if (hasTileWithoutSamples(drawn.recipe)) {
      EXPECT_THAT([&] { encode(createCpuContext(1), drawn.recipe, drawn.samples); },
                  testing::Throws<Failure>(
                      testing::Field(&Failure::code, VELZO_J2K_ENC_ERROR_UNSUPPORTED)));
      continue;
    }
    EXPECT_NO_THROW({
      const ConfigHandle unkept = createConfig(reused, drawn.recipe);
      const RaisedLimits result =
          encodeRaisingLimits(createCpuContext(1), drawn.recipe, drawn.samples);
      const Bytes& codestream = result.codestream;
      expectFaithful(drawn, codestream);
      const CodestreamInfo info = checkCodestream(codestream);
      for (const UnkeptLimit& raised : result.raised) {
        const RateLimit& limit = drawn.recipe.limits[raised.index];
        EXPECT_EQ(bytesUnder(info, limit, drawn.recipe.tileParts), raised.least);
      }
      if (!result.raised.empty()) {
        EXPECT_THROW(encode(reused, unkept, drawn.samples), Failure);
      }

      // The second image finds the structures that the first one left.
      const ConfigHandle config = createConfig(reused, drawn.recipe);
      EXPECT_TRUE(encode(reused, config, drawn.samples) == codestream);
      EXPECT_TRUE(encode(reused, config, drawn.samples) == codestream);
    });
  }
}

INSTANTIATE_TEST_SUITE_P(, RandomTest, testing::Range(0u, kGroups));

}  // namespace
}  // namespace velzo::test
