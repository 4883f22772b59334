/*
 * Builds an encoder configuration by calls drawn from the fuzzer's input, and keeps beside it a
 * model of what the accepted calls imply for the codestream. Setters record a value once
 * succeeded() reports that the library took it, so a refused call leaves the model as it was. An
 * image takes a copy of the model when it is encoded, and verify() later holds the finished
 * codestream against that copy. Where the model cannot tell the outcome, flags such as
 * unknownLimits relax the checks.
 */
#include "tests/fuzz/fuzzed_config.h"

#include <algorithm>
#include <cstdio>

#include "tests/support/codestream_check.h"
#include "tests/support/decoder.h"

namespace velzo::test {
namespace {

// Conforming codestreams that are beyond the independent decoder.
bool decoderCopes(const Expectation& expected) {
  constexpr int kMaxDepth = 24;
  constexpr int kMaxProgressionChanges = 31;
  const Layout layout = expected.layout();
  return !expected.ownCapabilities && !expected.mayBeginAboveLowestResolution &&
         expected.signalledBitDepth <= kMaxDepth &&
         expected.progressionChanges <= kMaxProgressionChanges &&
         std::none_of(layout.formats.begin(), layout.formats.end(), [](const auto& format) {
           return format.bit_depth > kMaxDepth || format.sampling_factor_x == 3 ||
                  format.sampling_factor_y == 3;
         });
}

}  // namespace

// False stands for a clean failure: a code from VELZO_J2K_ENC_ERROR_INVALID_STATE upwards with a
// message that is not empty. Anything else aborts, which no handler further up can swallow, unlike
// an exception.
bool succeeded(int code) {
  if (code == VELZO_J2K_ENC_SUCCESS) return true;
  const char* message = velzo_j2k_enc_get_last_error();
  if (code >= VELZO_J2K_ENC_ERROR_INVALID_STATE && message && *message) return false;
  std::fprintf(stderr, "unclear failure %d: %s\n", code, message ? message : "no message");
  std::abort();
}

Layout Expectation::layout() const {
  // With a predefined type, given.formats may still hold what an earlier setFormats() recorded, so
  // it must not be read directly.
  return given.type ? Layout::predefined(given.type, given.width, given.height) : given;
}

bool Expectation::tooMuchWork() const {
  constexpr uint64_t kMaxPixels = 1 << 15;
  constexpr uint64_t kMaxPrecincts = 200;
  const uint64_t pixels = uint64_t{given.width} * given.height;
  // A predefined layout that large is refused for its short buffer.
  if (pixels > kMaxPixels) return !given.type;
  // An image of 140 by 70 has 9800 pixels: precincts of 8 by 8 give 153 and pass, those of 4 by 4
  // give 612 and are too many.
  return pixels / precinctArea > kMaxPrecincts;
}

void Expectation::verify(const Bytes& samples, const Bytes& codestream) const {
  const CodestreamInfo info = checkCodestream(codestream);
  if (!unknownLimits) checkLimits(info, limits);
  if (hasEmptyTile(info)) throw std::runtime_error("a tile without samples was written");
  // By now the structure, the known limits and the tiles have been checked; just the decoding is
  // left out.
  if (!decoderCopes(*this)) return;

  const Picture decoded = decode(codestream);
  // A rate limit may cost even a lossless image some of its data, so exact samples are expected
  // only when no limit can apply. Other images must still decode.
  const bool exact = lossless && limits.empty() && !unknownLimits;
  if (exact && given.type != VELZO_J2K_ENC_422_U10_V210 &&
      decoded != scaled(unpack(samples, layout()), signalledBitDepth)) {
    throw std::runtime_error("a lossless image is not exact");
  }
}

FuzzedConfig::FuzzedConfig(velzo_j2k_enc_ctx* context, Choices& choices) : in_(choices) {
  create(context);
  setSize();
  in_.oneIn(2) ? setFormats() : setLayout();
}

void FuzzedConfig::create(velzo_j2k_enc_ctx* context) {
  const int family = in_.between(0, 7);
  if (family < 5) {
    succeeded(velzo_j2k_enc_cfg_create(context, &handle_));
    return;
  }
  // A profile may bring limits that the model does not work out, so neither limits nor exact
  // samples are checked from here on.
  expected_.unknownLimits = true;
  const float rate = in_.real(24);
  const int level = in_.mostly(0, 11);
  if (family == 5) {
    succeeded(velzo_j2k_enc_cfg_create_profile_dci(context, in_.mostly(100, 101), rate, &handle_));
  } else if (family == 6) {
    const int profile = in_.mostly(1, 6);
    succeeded(velzo_j2k_enc_cfg_create_profile_broadcast(context, profile, level, rate, &handle_));
  } else {
    const int profile = in_.mostly(200, 211), subLevel = in_.mostly(0, 9);
    succeeded(
        velzo_j2k_enc_cfg_create_profile_imf(context, profile, level, subLevel, rate, &handle_));
  }
}

void FuzzedConfig::change() {
  // Coding and structure are listed twice, and so are drawn twice as often as each of the others.
  constexpr void (FuzzedConfig::*kSetters[])() = {
      &FuzzedConfig::setCoding,    &FuzzedConfig::setCoding,  &FuzzedConfig::setStructure,
      &FuzzedConfig::setStructure, &FuzzedConfig::setLimit,   &FuzzedConfig::setSize,
      &FuzzedConfig::setLayout,    &FuzzedConfig::setFormats,
  };
  (this->*kSetters[in_.between(0, std::size(kSetters) - 1)])();
}

void FuzzedConfig::setSize() {
  const int width = in_.mostly(1, 140), height = in_.mostly(1, 70);
  if (!succeeded(velzo_j2k_enc_cfg_set_size(handle_, width, height))) return;
  expected_.given.width = width;
  expected_.given.height = height;
}

void FuzzedConfig::setLayout() {
  const int type = in_.mostly(1, 32);
  if (succeeded(velzo_j2k_enc_cfg_set_samples_format_type(handle_, type))) {
    expected_.given.type = type;
  }
}

void FuzzedConfig::setFormats() {
  std::vector<velzo_j2k_enc_comp_format> formats(in_.oneIn(16) ? 18 : in_.between(1, 4));
  for (size_t index = 0; index < formats.size(); ++index) {
    // Half of the later components repeat the one before, one further on: offsets 5, 6, 7 describe
    // interleaved samples.
    if (index > 0 && !in_.oneIn(2)) {
      formats[index] = formats[index - 1];
      ++formats[index].offset;
      continue;
    }
    // The braces fix the order of the draws from left to right, which function arguments would
    // not. The cast turns a negative draw into a huge unsigned value.
    formats[index] = {in_.mostly(1, 5),
                      static_cast<uint64_t>(in_.wide(0, 20000)),
                      in_.wide(-1, 3),
                      in_.wide(-60, 190),
                      in_.mostly(1, 32),
                      in_.oneIn(2) ? in_.mostly(0, 32) : 0,
                      in_.mostly(0, 1),
                      in_.oneIn(3) ? in_.mostly(1, 4) : 1,
                      in_.oneIn(3) ? in_.mostly(1, 4) : 1};
  }
  if (succeeded(velzo_j2k_enc_cfg_set_samples_format(handle_, formats.data(), formats.size()))) {
    // Zero makes layout() use the formats again instead of a predefined type.
    expected_.given.type = 0;
    expected_.given.formats = formats;
  }
}

void FuzzedConfig::setCoding() {
  // Lossless mode, bit depth and precinct size are recorded below, as verify() or tooMuchWork()
  // depends on them. The other settings must not change the samples of a lossless image.
  auto set = [&](auto setter, auto... values) { return succeeded(setter(handle_, values...)); };
  switch (in_.between(0, 9)) {
    case 0:
      if (const int lossless = in_.mostly(0, 1); set(velzo_j2k_enc_cfg_set_lossless, lossless)) {
        expected_.lossless = lossless;
      }
      break;
    case 1:
      if (const int depth = in_.mostly(0, 32); set(velzo_j2k_enc_cfg_set_bit_depth, depth)) {
        expected_.signalledBitDepth = depth;
      }
      break;
    case 2:
      set(velzo_j2k_enc_cfg_set_mct, in_.mostly(0, 1));
      break;
    case 3:
      set(velzo_j2k_enc_cfg_set_resolutions, in_.mostly(1, 11));
      break;
    case 4:
      set(velzo_j2k_enc_cfg_set_guard_bits, in_.mostly(0, 7));
      break;
    case 5:
      set(velzo_j2k_enc_cfg_set_quantization, in_.real(in_.between(0, 20) / 20.0f));
      break;
    case 6:
      set(velzo_j2k_enc_cfg_set_tile_size, in_.mostly(4, 150), in_.mostly(4, 80));
      break;
    case 7:
      if (const int width = in_.powerOfTwo(0, 15), height = in_.powerOfTwo(0, 15);
          set(velzo_j2k_enc_cfg_set_precinct_size, width, height)) {
        expected_.precinctArea = width * height;
      }
      break;
    case 8:
      set(velzo_j2k_enc_cfg_set_codeblock_size, in_.powerOfTwo(2, 10), in_.powerOfTwo(2, 10));
      break;
    default:
      set(velzo_j2k_enc_cfg_set_fast_mode, in_.mostly(0, 1));
  }
}

void FuzzedConfig::setStructure() {
  auto set = [&](auto setter, auto... values) { return succeeded(setter(handle_, values...)); };
  // The two ends are drawn independently, so a range may be empty or reversed, such as 3 to 1.
  auto begin = [&] { return in_.mostly(0, 3); };
  auto end = [&] { return in_.oneIn(2) ? in_.mostly(1, 6) : 11; };
  switch (in_.between(0, 8)) {
    case 0:
      set(velzo_j2k_enc_cfg_set_progression, in_.mostly(0, 4));
      break;
    case 1:
      if (const ProgressionChange change{begin(), end(), begin(), end(), end(), in_.mostly(0, 4)};
          set(velzo_j2k_enc_cfg_add_progression_change, change.componentBegin, change.componentEnd,
              change.resolutionBegin, change.resolutionEnd, change.layerEnd, change.progression)) {
        ++expected_.progressionChanges;
        // Stays set, as no call here takes a progression change back.
        expected_.mayBeginAboveLowestResolution |= change.resolutionBegin > 0;
      }
      break;
    case 2:
      set(velzo_j2k_enc_cfg_add_tile_part, begin(), end(), begin(), end(), begin(), end());
      break;
    case 3:
      set(velzo_j2k_enc_cfg_set_sop, in_.mostly(0, 1));
      break;
    case 4:
      set(velzo_j2k_enc_cfg_set_eph, in_.mostly(0, 1));
      break;
    case 5:
      set(velzo_j2k_enc_cfg_set_tlm, in_.mostly(0, 1));
      break;
    // One comment in eight has a length around 65,535, the largest 16-bit value.
    case 6:
      set(velzo_j2k_enc_cfg_add_comment,
          std::string(in_.oneIn(8) ? in_.between(65520, 65540) : in_.between(0, 9), 'c').c_str());
      break;
    case 7:
      // An accepted call counts even if its value is 0.
      expected_.ownCapabilities |= set(velzo_j2k_enc_cfg_set_caps, in_.mostly(0, 8));
      break;
    default:
      set(velzo_j2k_enc_cfg_validate);
  }
}

void FuzzedConfig::setLimit() {
  auto mask = [&]() -> uint32_t { return in_.oneIn(2) ? in_.mostly(0, 31) : 0; };
  const RateLimit limit{static_cast<uint64_t>(in_.wide(0, 8000)), mask(), mask()};
  const auto [bytes, components, resolutions, layer] = limit;
  if (in_.oneIn(2)) {
    // Limits of single layers are not modelled, so one accepted call ends the checks of limits and
    // of exact samples for this configuration.
    expected_.unknownLimits |= succeeded(velzo_j2k_enc_cfg_set_layer_rate_limit(
        handle_, in_.mostly(0, 3), components, resolutions, in_.mostly(0, 1), bytes));
    return;
  }
  if (!succeeded(velzo_j2k_enc_cfg_set_rate_limit(handle_, components, resolutions, bytes))) return;
  // A new limit replaces the one with the same two masks, and 0 bytes just removes it. After 5000
  // and then 3000 for the same masks, 3000 is left; a following 0 leaves none, and if no other
  // limit remains, a lossless image may be expected to be exact again.
  std::erase_if(expected_.limits, [&](const RateLimit& other) {
    return other.componentMask == limit.componentMask &&
           other.resolutionMask == limit.resolutionMask;
  });
  if (bytes > 0) expected_.limits.push_back(limit);
}

}  // namespace velzo::test
