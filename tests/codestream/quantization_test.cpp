/*
 * Checks how bit depth, guard bits, colour transform and quantization turn into the exponents,
 * steps and bit planes of a band, and which combinations validation refuses. A test lists small
 * Coding records that name just what differs from the defaults, and settingsOf turns each into
 * prepared settings for a 64 x 64 image of three components. No samples are coded; the functions
 * under test work on the settings alone.
 */
#include "tests/codestream/fixtures.h"
#include "tests/support/errors.h"

namespace velzo::test {
namespace {

struct Coding {
  uint8_t depth = 8;
  bool lossless = true;
  bool mct = false;
  uint8_t guardBits = 2;
  // Zero leaves the component's own depth in force: the default case below gets 11 bit planes from
  // depth 8, while a signalled 12 gives 15.
  uint8_t signalledDepth = 0;
  uint8_t resolutions = 5;
  float quantization = 1;
};

PreparedSettings settingsOf(const Coding& coding) {
  auto settings = makeSettings({64, 64});
  setComponents(*settings, 3, coding.depth);
  settings->setLossless(coding.lossless);
  settings->setMct(coding.mct);
  settings->setGuardBits(coding.guardBits);
  settings->setSignalledBitDepth(coding.signalledDepth);
  settings->setResolutions(coding.resolutions);
  settings->setQuantization(coding.quantization);
  return prepare(settings);
}

TEST(Quantization, LosslessBitPlanes) {
  // Planes are exponent + guard bits - 1. By default HH has exponent 8 + 2 = 10 and so 10 + 2 - 1
  // = 11 planes; the colour transform adds one for component 1. With fewer guard bits the exponent
  // rises to keep the count, except in the last case: it would need 32, but the field's five bits
  // end at 31.
  const std::pair<Coding, int> bitPlanesOfHH[] = {
      {{}, 11},
      {{.mct = true}, 12},
      {{.guardBits = 1}, 11},
      {{.mct = true, .guardBits = 1}, 12},
      {{.mct = true, .guardBits = 0}, 12},
      {{.signalledDepth = 12}, 15},
      {{.depth = 28, .mct = true, .guardBits = 1}, 31},
  };
  for (const auto& [coding, bitPlanes] : bitPlanesOfHH) {
    const auto settings = settingsOf(coding);
    EXPECT_EQ(computeBandQuantization(*settings, 1, 4, BandType::HH).magnitudeBitPlanes, bitPlanes);
    EXPECT_EQ(reversibleExponent(*settings, 1, BandType::HH) + coding.guardBits - 1, bitPlanes);
  }
}

TEST(Quantization, IrreversibleStepsAndWeights) {
  struct Case {
    Coding coding;
    uint8_t resolution;
    BandType band;
    int exponent, mantissa;
    float step, weight;
  };
  // The step is 2^(R - exponent) * (1 + mantissa / 2048), where R is the depth plus 0 for LL, 1
  // for HL and 2 for HH. In the third case R = 10, so 2^-2 * 3939 / 2048 = 3939 / 8192.
  const Case cases[] = {
      {{.resolutions = 1}, 0, BandType::LL, 8, 0, 1, 1},
      {{}, 0, BandType::LL, 13, 1821, 3869.0f / 65536, 1},
      {{}, 2, BandType::HH, 12, 1891, 3939.0f / 8192, 1.0f / 256},
      {{.mct = true}, 4, BandType::HL, 10, 2002, 4050.0f / 4096, 1.732f * 1.732f / 1024},
      {{.depth = 30}, 1, BandType::HH, 29, 0, 8, 1.0f / 64},
  };
  // Taken by value, because the table is const and lossless is switched off for each case.
  for (Case each : cases) {
    each.coding.lossless = false;
    const auto band =
        computeBandQuantization(*settingsOf(each.coding), 0, each.resolution, each.band);
    EXPECT_EQ(band.exponent, each.exponent);
    EXPECT_EQ(band.mantissa, each.mantissa);
    // Two guard bits in every case: exponent + 2 - 1.
    EXPECT_EQ(band.magnitudeBitPlanes, each.exponent + 1);
    EXPECT_FLOAT_EQ(band.stepSize, each.step);
    EXPECT_FLOAT_EQ(band.distortionWeight, each.weight);
  }
}

TEST(Quantization, RefusesWhatCannotBeCoded) {
  // Depth 29 gives HH the exponent 31, and two guard bits make that 32 planes. The accepted depth
  // 28 with the colour transform and one guard bit stops at 31.
  const Coding refused[] = {
      {.depth = 29},
      {.depth = 32, .resolutions = 1},
      {.depth = 31, .mct = true, .resolutions = 1},
      {.depth = 31, .guardBits = 0, .resolutions = 1},
      {.signalledDepth = 30},
      {.depth = 12, .signalledDepth = 10},
      {.lossless = false, .guardBits = 1, .resolutions = 1, .quantization = 0},
  };
  for (const Coding& coding : refused) {
    EXPECT_THAT([&] { validateQuantization(*settingsOf(coding)); },
                failsWith(ErrorCode::Unsupported, testing::_));
  }
  // Some entries differ from a refused one in a single setting, such as depth 31 with one guard
  // bit instead of none, and so pin the limit from both sides.
  const Coding accepted[] = {
      {.depth = 28, .mct = true, .guardBits = 1},
      {.depth = 31, .guardBits = 1, .resolutions = 1},
      {.depth = 32, .lossless = false},
      {.depth = 12, .lossless = false, .signalledDepth = 10},
      {.lossless = false, .resolutions = 1, .quantization = 0},
  };
  for (const Coding& coding : accepted) validateQuantization(*settingsOf(coding));
}

}  // namespace
}  // namespace velzo::test
