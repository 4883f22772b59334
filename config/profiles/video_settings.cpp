/*
 * Turns the per-second limits of the video profiles into checks on a single image. Construction
 * converts the bit rate into a frame budget for RestrictedSettings and keeps the sampling rate,
 * which waits for applyProfileRules because it depends on the image area and component formats.
 * The free functions check frame rate and main level for the describe functions, before either is
 * used in a division or as an index.
 */
#include "config/profiles/video_settings.h"

#include <cmath>

namespace velzo::j2k::enc::common {
namespace {

constexpr uint64_t kMegasamplesByMainLevel[kMaxMainLevel + 1] = {
    kUnlimitedRate, 65, 130, 195, 260, 520, 1200, 2400, 4800, 9600, 19200, 38400};

constexpr uint32_t kMinResolutions = 2;
constexpr uint8_t kGuardBits = 1;
constexpr size_t kColourComponents = 3;
constexpr uint8_t kMaxLayoutBitDepth = 12;

ProfileLimits perFrame(const VideoProfileLimits& video, float framesPerSecond) {
  ProfileLimits limits{.name = video.name,
                       .capabilities = video.capabilities,
                       .resolutions = {kMinResolutions, video.maxResolutions},
                       .freedoms = video.freedoms};
  // Without a limit maxFrameBytes stays empty, and no budget is added later. With 800 megabits per
  // second at 25 frames it is 4000000 bytes.
  if (video.maxBitRate != kUnlimitedRate) {
    limits.maxFrameBytes = bytesPerFrame(video.maxBitRate, framesPerSecond);
  }
  return limits;
}

// Across a row: 4:4:4 or 4:2:2.
bool hasVideoSampling(std::span<const ComponentFormat> formats) {
  // Needs at least two components, so checkFormats must compare the count first. Factors of 1, 2,
  // 2 pass, and so do 1, 2, 2, 1, but 1, 2, 1 do not.
  const uint8_t chroma = formats[1].samplingFactorX;
  for (size_t component = 0; component < formats.size(); ++component) {
    const bool isChroma = component == 1 || component == 2;
    if (formats[component].samplingFactorX != (isChroma ? chroma : 1)) return false;
  }
  return chroma <= 2;
}

}  // namespace

void checkFrameRate(float framesPerSecond) {
  if (std::isnan(framesPerSecond) || framesPerSecond <= 0) {
    fail(ErrorCode::InvalidArgument, "Parameter frames per second must be greater than zero.");
  }
  // Positive infinity passes the test above, and would shrink a frame budget to zero bytes.
  if (std::isinf(framesPerSecond)) {
    fail(ErrorCode::InvalidArgument, "Parameter frames per second must be finite.");
  }
}

void checkMainLevel(int32_t level) {
  if (level < 0 || level > kMaxMainLevel) {
    fail(ErrorCode::InvalidArgument, "Allowed values of parameter main level are <0, ",
         kMaxMainLevel, ">.");
  }
}

uint64_t maxSamplingRateOf(int32_t mainLevel) { return kMegasamplesByMainLevel[mainLevel] * kMega; }

VideoSettings::VideoSettings(const SettingsOwner& owner, const VideoProfileLimits& limits,
                             float framesPerSecond)
    : RestrictedSettings(owner, perFrame(limits, framesPerSecond)),
      maxSamplingRate_(limits.maxSamplingRate),
      framesPerSecond_(framesPerSecond) {
  data_.lossless = limits.reversible;
  data_.guardBits = kGuardBits;
}

void VideoSettings::checkFormats(std::span<const ComponentFormat> formats,
                                 const FormatRules& rules) {
  if (formats.size() < kColourComponents || formats.size() > rules.maxComponents ||
      !hasVideoSampling(formats)) {
    fail(ErrorCode::InvalidArgument, "Incorrect sampling format.");
  }
  for (const ComponentFormat& format : formats) {
    if (format.samplingFactorY != 1 || !rules.bitDepths.contain(format.bitDepth)) {
      fail(ErrorCode::InvalidArgument, rules.refusal);
    }
  }
}

// Twelve bits is the most here for IMF too, although its component formats may have up to 16.
bool VideoSettings::acceptsLayout(const LayoutTraits& layout) const {
  return layout.componentCount == kColourComponents && layout.chroma.y == 1 &&
         layout.bitDepth <= kMaxLayoutBitDepth;
}

void VideoSettings::checkQuantization() const {
  if (data_.lossless) {
    fail(ErrorCode::InvalidArgument, "Quantization for ", profileName(), " not allowed");
  }
}

void VideoSettings::applyProfileRules() {
  checkSamplingRate();
  addTileParts(0, data_.resolutionCount);
  addFrameBudget();
}

void VideoSettings::checkSamplingRate() const {
  uint64_t samples = 0;
  for (const ComponentFormat& format : data_.componentFormats) {
    // 1920x1080 in 4:2:2 has 2073600 + 2 * 1036800 = 4147200 samples. At 60 frames per second that
    // is 248832000, within the 260 million of level 4 but over the 195 million of level 3.
    samples += data_.imageArea.subsampled(format.samplingFactorX, format.samplingFactorY).area();
  }
  // Adding a half makes the truncation round to the nearest count.
  const uint64_t rate = truncateToCount(static_cast<float>(samples) * framesPerSecond_ + 0.5f);
  if (maxSamplingRate_ != kUnlimitedRate && rate > maxSamplingRate_) {
    fail(ErrorCode::InvalidArgument, "Configured sampling rate (", rate,
         ") exceeds the maximum sampling rate (", maxSamplingRate_, ") allowed by profile ",
         profileName(), ".");
  }
}

}  // namespace velzo::j2k::enc::common
