/*
 * Exercises the settings that DCI, IMF and broadcast profiles fix, bound or leave free. A test
 * builds a TestConfig from a profile descriptor, calls setters through CFG, and compares return
 * codes and messages with expectCalls or reads the resulting data back as rows. Calls within a
 * braced list run from left to right on the same cfg, so a later row can depend on what an earlier
 * one stored. Exact limits are paired with the next value up, which pins down the edge of each
 * such range.
 */
#include <set>

#include "tests/config/test_config.h"
#include "tests/support/errors.h"

namespace velzo::test {
namespace {

// Static storage lets the captureless lambda in Dci.BoundsWhatItLeavesFree read kDci2K. The frame
// rate of 24 matters to the expected byte counts: the same 2K profile at 48 allows 651041 bytes
// per frame instead of 1302083.
const ProfileDescriptor kDci2K = describeDciProfile(VELZO_J2K_ENC_PROFILE_DCI_2K, 24);
const ProfileDescriptor kDci4K = describeDciProfile(VELZO_J2K_ENC_PROFILE_DCI_4K, 24);

// The columns are three begin and end pairs: components, resolutions, layers. Ends are exclusive,
// so {1, 2, 0, 5, 0, 1} is component 1 with resolutions 0 to 4 of layer 0.
Rows tilePartRows(const TestConfig& cfg) {
  using Part = TilePartVolume;
  return rowsOf(cfg.data().tileParts, &Part::componentBegin, &Part::componentEnd,
                &Part::resolutionBegin, &Part::resolutionEnd, &Part::layerBegin, &Part::layerEnd);
}

// One configuration serves all 32 layouts. An accepted layout stays set until the next accepted
// one replaces it, so the profile must judge each layout by itself and not by what was set before.
std::set<int> refusedLayouts(const ProfileDescriptor& profile) {
  TestConfig cfg(profile);
  std::set<int> refused;
  for (int layout = 1; layout <= 32; ++layout) {
    if (CFG(set_samples_format_type, layout) != 0) refused.insert(layout);
  }
  return refused;
}

// Mostly it is the call that is refused, not the value: lossless is turned down for both 1 and 0,
// and progression 4 (CPRL) is turned down although it is the order this profile uses. A limit for
// one component or one layer returns 1003 where the other refusals return 1002. The last row shows
// that set_mct stays open to the caller.
TEST(Profiles, RefuseTheSettersOfWhatTheyFix) {
  TestConfig cfg(describeImfProfile(203, 0, 0, 24));
  const std::string name = "IMF (2K, reversible, single-tile)";
  const std::string refusal = "Profile " + name + " doesn't support";
  const std::string onlyWholeFrames =
      refusal + " rate control volumes for specific component(s), resolutions(s) or layer(s)!";
  expectCalls({
      {CFG(set_tile_size_and_origin, 0, 0, 0, 0), 1002, refusal + " tile origin x = 0and y = 0."},
      {CFG(set_tile_size, 64, 32), 1002, refusal + " tile size 64x32."},
      {CFG(set_lossless, 1), 1002, refusal + " lossless setting."},
      {CFG(set_lossless, 0), 1002, refusal + " lossy setting."},
      {CFG(set_eph, 1), 1002, refusal + "included eph marker."},
      {CFG(set_sop, 1), 1002, refusal + " included sop marker."},
      {CFG(set_tlm, 0), 1002, refusal + "not included tlm marker."},
      {CFG(set_guard_bits, 2), 1002, refusal + " 2 guard bits."},
      {CFG(set_precinct_size, 3, 4), 1002, refusal + " precinct size 3x4."},
      {CFG(set_codeblock_size, 64, 32), 1002, refusal + " codeblock size 64x32."},
      {CFG(set_bit_depth, 10), 1002, refusal + " using signalized bit depth."},
      {CFG(set_caps, 0), 1002, refusal + " using custom capabilities."},
      {CFG(set_fast_mode, 1), 1002, refusal + " using dynamic rate control."},
      {CFG(set_fast_mode, 0), 1002, refusal + " not using dynamic rate control."},
      {CFG(set_progression, 4), 1002, refusal + " PO_CPRL progression order."},
      {CFG(set_progression, 5), 1002, refusal + " Unknown progression order progression order."},
      {CFG(add_progression_change, 0, 3, 0, 5, 1, 4), 1002,
       refusal + " adding progression order volumes."},
      {CFG(add_tile_part, 0, 3, 0, 5, 0, 1), 1002, refusal + " adding tile parts."},
      {CFG(add_comment, "hi"), 1002, refusal + " adding comment: \"hi\"."},
      {CFG(set_samples_format_type, 14), 1002, refusal + " 444-16le-p012 ."},
      {CFG(set_rate_limit, 0, 1, 100), 1003, onlyWholeFrames},
      {CFG(set_layer_rate_limit, 0, 0, 0, 1, 100), 1003, onlyWholeFrames},
      {CFG(set_quantization, 1), 1002, "Quantization for " + name + " not allowed"},
      {CFG(set_mct, 1)},
  });
}

TEST(Profiles, AcceptOnlyTheirLayouts) {
  const std::set<int> notVideo = {14, 15, 20, 21, 22, 23, 24, 25, 26, 30, 31};
  EXPECT_EQ(refusedLayouts(kDci2K), (std::set{21, 22, 23, 24, 25, 26}));
  EXPECT_EQ(refusedLayouts(describeImfProfile(200, 0, 0, 24)), notVideo);
  EXPECT_EQ(refusedLayouts(describeBroadcastProfile(1, 0, 24)), notVideo);
}

// Each case gives the values a profile must put in place without the caller setting them. In the
// IMF capabilities the last hex digit is the main level, 11 or B, and the digit before it the
// sublevel: imf(203, 4) gives 0x74B. Broadcast puts its level in the last digit, so broadcast(4,
// 6) gives 0x306.
TEST(Profiles, EachFixesItsCapabilitiesTilesAndResolutions) {
  struct Case {
    ProfileDescriptor profile;
    uint16_t capabilities;
    Size tileSize;
    int maxResolutions;
    bool lossless;
    uint64_t frameBytes;
  };
  // At 25 frames per second the IMF budget starts at 1000000 bytes for sublevel 1 and doubles with
  // each further one, up to 256000000 for sublevel 9. Level or sublevel 0 gives no budget, and
  // neither does level 7 in the lossless broadcast profiles 5 and 6, while the lossy profile 3 has
  // 16000000 there.
  auto broadcast = [](int id, int level) { return describeBroadcastProfile(id, level, 25); };
  auto imf = [](int id, int subLevel) { return describeImfProfile(id, 11, subLevel, 25); };
  // Profiles with a single tile take the size of the image. The others divide it, as {960, 540}
  // for two by two tiles and {1920, 270} for four stripes, or use a fixed square that may be
  // larger than the image, as {4096, 4096}.
  const Size whole{1920, 1080};
  const Case cases[] = {
      {describeDciProfile(100, 48), 3, whole, 6, false, 651041},
      {kDci4K, 4, whole, 7, false, 1302083},
      {broadcast(1, 3), 0x103, whole, 6, false, 1000000},
      {broadcast(2, 0), 0x200, {960, 540}, 6, false, 0},
      {broadcast(3, 7), 0x207, {1920, 270}, 6, false, 16000000},
      {broadcast(4, 6), 0x306, whole, 6, true, 8000000},
      {broadcast(5, 7), 0x307, {960, 540}, 6, true, 0},
      {broadcast(6, 7), 0x307, {1920, 270}, 6, true, 0},
      {imf(200, 1), 0x41B, whole, 6, false, 1000000},
      {imf(201, 2), 0x52B, whole, 7, false, 2000000},
      {imf(202, 3), 0x63B, whole, 8, false, 4000000},
      {imf(203, 4), 0x74B, whole, 6, true, 8000000},
      {imf(204, 5), 0x75B, {1024, 1024}, 5, true, 16000000},
      {imf(205, 6), 0x86B, whole, 7, true, 32000000},
      {imf(206, 7), 0x87B, {1024, 1024}, 5, true, 64000000},
      {imf(207, 8), 0x88B, {2048, 2048}, 6, true, 128000000},
      {imf(208, 9), 0x99B, whole, 8, true, 256000000},
      {imf(209, 0), 0x90B, {1024, 1024}, 5, true, 0},
      {imf(210, 0), 0x90B, {2048, 2048}, 6, true, 0},
      {imf(211, 0), 0x90B, {4096, 4096}, 7, true, 0},
  };
  for (const Case& expected : cases) {
    SCOPED_TRACE(expected.profile.profile);
    TestConfig cfg(1920, 1080, kRgb, expected.profile);
    // Accepting the maximum and refusing one more proves the bound is exact. The refused call
    // comes second, so the configuration is still valid when its data is read.
    EXPECT_EQ(CFG(set_resolutions, expected.maxResolutions), 0);
    EXPECT_EQ(CFG(set_resolutions, expected.maxResolutions + 1), 1002);
    const EncoderSettingsData& data = cfg.data();
    EXPECT_EQ(data.capabilities, expected.capabilities);
    EXPECT_EQ(data.tileSize, expected.tileSize);
    EXPECT_EQ(data.lossless, expected.lossless);
    EXPECT_EQ(data.guardBits, expected.profile.level == kNoLevel ? 2 : 1);
    EXPECT_EQ(data.progressionOrderVolumes[0].progressionOrder, ProgressionOrder::CPRL);
    EXPECT_TRUE(data.tlm);
    // The volume around all others comes last, so back() is the whole frame limit and column 2 its
    // bytes. A profile without a budget has no volumes at all, which the table writes as 0.
    EXPECT_EQ(data.rateControlVolumes.empty() ? 0 : rateRows(cfg).back()[2], expected.frameBytes);
  }
}

// Calls createEncoderSettings directly, so the failure arrives as an exception and not as a return
// code. It is raised on creation, before any setter could run.
TEST(Profiles, AnUnknownIdHasNoSettings) {
  EXPECT_THAT([] { createEncoderSettings({.profile = 7}, SettingsOwner()); },
              failsWith(ErrorCode::InvalidState, "Profile not supported."));
}

// Unlike the IMF profile above, DCI lets the caller choose guard bits, bit depth and fast mode.
// The rate limit may equal the profile's budget of 1302083 bytes but not exceed it by a single
// byte.
TEST(Dci, BoundsWhatItLeavesFree) {
  TestConfig cfg(kDci2K);
  expectCalls({
      {CFG(set_size, 2048, 1080)},
      {CFG(set_size, 2048, 1081), 1002, "Max image size is 2048x1080, but was given 2048x1081."},
      {CFG(set_resolutions, 7), 1002, "Number of resolutions must be within range <1, 6>."},
      {setFormats(cfg, {1, 1, 1, 1}), 1002, "DCI supports images with only 3 components."},
      {setFormats(cfg, {1, 1, 1}, 12)},
      {CFG(set_rate_limit, 0, 0, 1302083)},
      {CFG(set_rate_limit, 0, 0, 1302084), 1002,
       "Cannot configure rate limit (1302084 bytes) because it exceeds maximum rate (1302083 "
       "bytes) allowed by profile DCI (2K)."},
      {CFG(set_quantization, 0.5f)},
      {CFG(set_guard_bits, 1)},
      {CFG(set_bit_depth, 12)},
      {CFG(set_fast_mode, 1)},
      {CFG(set_codeblock_size, 32, 32), 1002,
       "Profile DCI (2K) doesn't support codeblock size 32x32."},
  });
  EXPECT_EQ(cfg.data().quantization, 0.5f);
  // The public setter already turns down an origin other than 0,0 with a message of its own, so
  // the check made by the profile is reached by calling setImageArea directly.
  EXPECT_THAT(
      [] {
        createEncoderSettings(kDci2K, SettingsOwner())->setImageArea({0, 1, 9, 9});
      },
      failsWith(ErrorCode::InvalidArgument, "Image origin must be 0."));
}

// A caller's limit replaces only the frame budget. The three component budgets remain even when
// 5000 bytes for the frame is far below their 1041666, and a limit of 0 brings back the profile's
// 1302083 instead of leaving the frame unlimited.
TEST(Dci, BudgetsHoldWhateverTheCallerSetsAndRemoves) {
  TestConfig cfg(2048, 1080, kRgb, kDci2K);
  // Masks 4, 2 and 1 are components 2, 1 and 0. Their last column, 3, is the index of the frame
  // volume that encloses them.
  auto budgets = [](uint64_t frame) {
    return Rows{{4, 0, 1041666, 0, 3},
                {2, 0, 1041666, 0, 3},
                {1, 0, 1041666, 0, 3},
                {0, 0, frame, 1, kOutermost}};
  };
  expectCalls({CFG(set_rate_limit, 0, 0, 5000)});
  EXPECT_EQ(rateRows(cfg), budgets(5000));
  expectCalls({CFG(set_rate_limit, 0, 0, 0)});
  EXPECT_EQ(rateRows(cfg), budgets(1302083));
  EXPECT_TRUE(cfg.data().rateControlVolumes[3].isGlobal);
  EXPECT_EQ(tilePartRows(cfg), (Rows{{0, 1, 0, 5, 0, 1}, {1, 2, 0, 5, 0, 1}, {2, 3, 0, 5, 0, 1}}));
}

// With 7 resolutions, 0 to 5 make up the 2K image and 6 adds the step to 4K. All three components
// of the lower part must come before any of resolution 6, so both the tile parts and the
// progression volumes split at 6. One resolution is refused because it leaves nothing to split.
TEST(Dci, A4KFrameBeginsWithIts2KPart) {
  TestConfig cfg(4096, 2160, kRgb, kDci4K);
  expectCalls(
      {{CFG(set_resolutions, 1), 1002, "Number of resolutions must be within range <2, 7>."},
       {CFG(set_resolutions, 7)}});
  EXPECT_EQ(tilePartRows(cfg), (Rows{{0, 1, 0, 6, 0, 1},
                                     {1, 2, 0, 6, 0, 1},
                                     {2, 3, 0, 6, 0, 1},
                                     {0, 1, 6, 7, 0, 1},
                                     {1, 2, 6, 7, 0, 1},
                                     {2, 3, 6, 7, 0, 1}}));
  using Volume = ProgressionOrderVolume;
  EXPECT_EQ(rowsOf(cfg.data().progressionOrderVolumes, &Volume::componentEnd,
                   &Volume::resolutionBegin, &Volume::resolutionEnd, &Volume::layerEnd),
            (Rows{{3, 0, 6, 1}, {3, 6, 7, 1}}));
  // The component budget covers only named resolutions here: 127 has bits 0 to 6 set, one for each
  // of the 7 resolutions.
  EXPECT_EQ(rateRows(cfg)[0], (Rows::value_type{4, 127, 1041666, 0, 3}));
}

// The sampling rate counts the samples of all components: 1920 x 1080 x 3 x 24 = 149299200, above
// 130000000. With the factors {1, 2, 2} the second and third component hold half as many, which
// gives 99532800, so the last VALIDATE passes on the same image size.
TEST(Imf, BoundsWhatItLeavesFree) {
  TestConfig cfg(1920, 1080, kRgb, describeImfProfile(200, 2, 1, 24));
  const std::string profile = "profile IMF (2K, irreversible, single-tile).";
  expectCalls({
      {VALIDATE(), 1002,
       "Configured sampling rate (149299200) exceeds the maximum sampling rate (130000000) allowed "
       "by " +
           profile},
      {CFG(set_size, 2049, 1), 1002, "Image size is bigger tham maximum allowed for " + profile},
      {CFG(set_rate_limit, 0, 0, 1041667), 1002,
       "Cannot configure rate limit (1041667 bytes) because it exceeds maximum rate (1041666 "
       "bytes) allowed by " +
           profile},
      {setFormats(cfg, {1}), 1002, "Incorrect sampling format."},
      {setFormats(cfg, {1, 2, 1}), 1002, "Incorrect sampling format."},
      {setFormats(cfg, {1, 4, 4}), 1002, "Incorrect sampling format."},
      {setFormats(cfg, {1, 1, 1, 1}), 1002, "Incorrect sampling format."},
      {setFormats(cfg, {1, 2, 2}, 8, 2), 1002, "IMF profile not supported"},
      {setFormats(cfg, {1, 2, 2}, 7), 1002, "IMF profile not supported"},
      {setFormats(cfg, {1, 2, 2}, 16)},
      {CFG(set_quantization, 0.25f)},
      {VALIDATE()},
  });
}

// A budget divided by a huge frame rate would round to 0, which elsewhere means no limit, so it
// stays at 1 byte. A tiny frame rate would overflow 64 bits, so the result stops at UINT64_MAX.
TEST(Imf, ExtremeFrameRatesKeepABudget) {
  EXPECT_EQ(rateRows(TestConfig(8, 8, kRgb, describeImfProfile(200, 0, 1, 1e30f)))[0][2], 1u);
  EXPECT_EQ(rateRows(TestConfig(8, 8, kRgb, describeImfProfile(200, 0, 1, 1e-30f)))[0][2],
            UINT64_MAX);
}

// Four stripes need a height divisible by 4: 1082 is not, while any change of width, as to 1921,
// leaves the stripes whole. Codeblocks are bounded by side and by area, so 128 x 64 = 8192 fails
// and 128 x 32 = 4096 passes. This profile at level 7 has no byte budget, hence UINT64_MAX is
// accepted.
TEST(Broadcast, BoundsWhatItLeavesFree) {
  TestConfig cfg(4096, 2160, kRgb, describeBroadcastProfile(6, 7, 25));
  expectCalls({
      {VALIDATE(), 1002,
       "Configured sampling rate (663552000) exceeds the maximum sampling rate (520000000) allowed "
       "by profile Broadcast (reversible, multi-stripes)."},
      {CFG(set_size, 1920, 1082), 1002, "Image size not aligned to number of tiles."},
      {CFG(set_size, 1921, 1080)},
      {CFG(set_codeblock_size, 16, 32), 1002, "Codeblock width must be in range (32, 128)."},
      {CFG(set_codeblock_size, 32, 128), 1002, "Codeblock height must be in range (32, 64)."},
      {CFG(set_codeblock_size, 128, 64), 1002, "Codeblock size cannot exceed 4096."},
      {CFG(set_codeblock_size, 128, 32)},
      {CFG(set_rate_limit, 0, 0, UINT64_MAX)},
      {setFormats(cfg, {1, 2, 2, 2}), 1002, "Incorrect sampling format."},
      {setFormats(cfg, {1, 1, 1}, 13), 1002, "Broadcast profile not supported"},
      {setFormats(cfg, {1, 2, 2, 1}, 12)},
  });
  // The tile parts follow the component count, so the fourth component accepted above gets one of
  // its own.
  EXPECT_EQ(tilePartRows(cfg),
            (Rows{{0, 1, 0, 5, 0, 1}, {1, 2, 0, 5, 0, 1}, {2, 3, 0, 5, 0, 1}, {3, 4, 0, 5, 0, 1}}));
}

}  // namespace
}  // namespace velzo::test
