#include "codestream/quantization.h"

#include <cmath>

namespace velzo::j2k::enc::common {
namespace {

constexpr int kMaxExponent = 31;
constexpr int kMantissaScale = 2048;
constexpr uint32_t kCoefficientBits = 32;

// The norms of the one-dimensional 9/7 synthesis basis, by decomposition level.
struct SynthesisNorms {
  double low;
  double high;
};

constexpr SynthesisNorms kSynthesisNorms[] = {
    {1.0, 1.0},
    {1.4021081679297411, 1.4425227650161456},
    {2.0303718560817923, 1.9669426082455688},
    {2.9011625562785555, 2.883924808278889},
    {4.1152851751758, 4.147520839343298},
    {5.824510863772807, 5.894649753067782},
    {8.238759934572517, 8.347178917859095},
    {11.651954647921084, 11.808604655104746},
    {16.478560647064437, 16.70127804156478},
    {23.30427764446068, 23.619665703224662},
    {32.95725156137404, 33.403425510859236},
};
static_assert(std::size(kSynthesisNorms) == kMaxResolutions);

// The synthesis norms of the irreversible colour transform.
constexpr double kColourNorms[] = {1.732, 1.805, 1.573};

// T.800 Table E.1.
int bandGain(BandType band) { return isHighPassX(band) + isHighPassY(band); }

bool isColourTransformed(const CommonSettings& settings, uint16_t component) {
  return settings.data().mct && component < std::size(kColourNorms);
}

// The step that gives every band the same error in the image, as T.800 E-3 can signal it.
BandQuantization computeQuantizationStep(BandType band, uint32_t level, int bitDepth,
                                         float quantization) {
  const auto [low, high] = kSynthesisNorms[level];
  const double norm = (isHighPassX(band) ? high : low) * (isHighPassY(band) ? high : low);
  const double finest = std::ldexp(1.0, bandGain(band) + bitDepth - kMaxExponent);
  const double target = std::max(std::pow(2.0, (1.0 - quantization) * bitDepth) / norm, finest);

  const auto magnitude = static_cast<int>(std::floor(std::log(target) / std::log(2.0)));
  int exponent = bitDepth - magnitude;
  auto mantissa = static_cast<int>((std::ldexp(target, -magnitude) - 1) * kMantissaScale);
  if (exponent > kMaxExponent) mantissa = 0;
  if (exponent < 0) mantissa = kMantissaScale - 1;
  exponent = std::clamp(exponent, 0, kMaxExponent);
  mantissa = std::clamp(mantissa, 0, kMantissaScale - 1);

  const double step = std::ldexp(1 + static_cast<double>(mantissa) / kMantissaScale,
                                 bandGain(band) + bitDepth - exponent);
  return {.stepSize = static_cast<float>(step),
          .mantissa = static_cast<uint16_t>(mantissa),
          .exponent = static_cast<uint8_t>(exponent)};
}

float bandDistortionWeight(const CommonSettings& settings, uint16_t component, uint8_t resolution,
                           BandType band) {
  const double colour = isColourTransformed(settings, component) ? kColourNorms[component] : 1.0;
  return static_cast<float>(std::ldexp(colour * colour, -2 * (resolution + bandGain(band))));
}

// What a lossless coefficient needs beyond its sample's depth. The 5/3 transform gains up to three
// bits, and the colour transform or the sum in a lifting step another.
uint32_t reversibleGrowthBits(const CommonSettings& settings, uint16_t component) {
  if (settings.getResolutionCount() > 1) return 4;
  return isColourTransformed(settings, component) ? 2 : 1;
}

void validateReversible(const CommonSettings& settings, uint16_t component) {
  const uint32_t depth = settings.data().componentFormats[component].bitDepth;
  const uint32_t signalled = settings.getSignalledBitDepth(component);
  if (signalled < depth) {
    fail(ErrorCode::Unsupported, "Component #", component, " has ", depth,
         " bits and cannot be coded losslessly with a signalled bit depth of ", signalled, ".");
  }
  // The coefficients must fit their word, and the samples the bit-planes that can be signalled.
  const uint32_t mostBitPlanes = settings.data().guardBits + kMaxExponent - 1;
  const uint32_t deepest =
      std::min(kCoefficientBits - reversibleGrowthBits(settings, component), mostBitPlanes);
  if (signalled > deepest) {
    fail(ErrorCode::Unsupported, "Component #", component, " cannot be coded losslessly with ",
         signalled, " bits (maximum bit depth is ", deepest, ").");
  }
}

void validateIrreversible(const CommonSettings& settings, uint16_t component) {
  for (uint8_t resolution = 0; resolution < settings.getResolutionCount(); ++resolution) {
    for (BandType band : bandsOf(resolution)) {
      if (computeBandQuantization(settings, component, resolution, band).magnitudeBitPlanes == 0) {
        fail(ErrorCode::Unsupported, "Quantization ", settings.data().quantization, " with ",
             settings.data().guardBits, " guard bits leaves no bit-plane to resolution #",
             resolution, " of component #", component, ".");
      }
    }
  }
}

}  // namespace

uint8_t reversibleExponent(const CommonSettings& settings, uint16_t component, BandType band) {
  // Ordinary pictures overflow fewer than two guard bits. Some profiles prescribe one, so the
  // exponent makes up for what is missing. The colour transform adds a bit to the colour
  // differences (T.800 G.2), which sharp-edged pictures such as colour bars fill.
  const int guardBits = settings.data().guardBits;
  const int missing = std::max(2 - guardBits, 0) + (settings.data().mct ? 1 : 0);
  const int exponent = settings.getSignalledBitDepth(component) + bandGain(band) + missing;
  return static_cast<uint8_t>(std::min(exponent, kMaxExponent));
}

BandQuantization computeBandQuantization(const CommonSettings& settings, uint16_t component,
                                         uint8_t resolution, BandType band) {
  const EncoderSettingsData& data = settings.data();
  BandQuantization result;
  if (!data.lossless) {
    const uint32_t level = data.resolutionCount - std::max<uint32_t>(resolution, 1);
    result = computeQuantizationStep(band, level, data.componentFormats[component].bitDepth,
                                     data.quantization);
  }
  const int exponent =
      data.lossless ? reversibleExponent(settings, component, band) : result.exponent;
  // T.800 E-2.
  result.magnitudeBitPlanes = static_cast<uint8_t>(std::max(data.guardBits + exponent - 1, 0));
  result.distortionWeight = bandDistortionWeight(settings, component, resolution, band);
  return result;
}

void checkBitPlanes(uint32_t magnitudeBitPlanes, uint32_t bitPlanes) {
  if (bitPlanes > magnitudeBitPlanes) {
    fail(ErrorCode::InvalidState, "Too many bitplanes found (band-bitdepth: ", magnitudeBitPlanes,
         ", codeblock-bitplanes: ", bitPlanes, ")");
  }
}

void validateQuantization(const CommonSettings& settings) {
  for (uint16_t component = 0; component < settings.getComponentCount(); ++component) {
    settings.data().lossless ? validateReversible(settings, component)
                             : validateIrreversible(settings, component);
  }
}

}  // namespace velzo::j2k::enc::common
