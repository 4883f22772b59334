/*
 * Drives a configuration handle through its C interface and checks which settings validation
 * refuses, when a snapshot is shared, replaced or kept, and how its settings read as a dump. The
 * calls mostly stand in braced lists, which C++ evaluates from left to right, so each entry acts
 * on the settings left by the entries before it. Order therefore matters: a later entry often
 * mends just what an earlier VALIDATE() refused. Two tests work on settings made by makeSettings
 * instead, where a refusal arrives as an exception. The dump tests share a helper that joins the
 * captured log messages into one text.
 */
#include <thread>

#include "tests/config/test_config.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/errors.h"
#include "tests/support/log_capture.h"

namespace velzo::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

TEST(Validation, ChecksTheImageAndItsTiles) {
  TestConfig cfg;
  // The missing format is reported before the empty area, and an odd width before an odd height.
  // The size 255x257 comes back later because with 1x1 tiles it gives 255 * 257 = 65535 tiles,
  // exactly the maximum. At 65536x65536 there are 2^32 tiles, a product that would wrap to 0 in 32
  // bits. The last tile size covers the whole image, so one tile is left and v210 is accepted.
  expectCalls({
      {VALIDATE(), 1000, "Format of input samples wasn't selected."},
      {CFG(set_samples_format_type, VELZO_J2K_ENC_420_U8_P0P1P2)},
      {VALIDATE(), 1002, "Image area cannot be empty."},
      {CFG(set_size, 255, 257)},
      {VALIDATE(), 1003, "Odd image widths supported only with 4:4:4 sampling."},
      {CFG(set_size, 256, 257)},
      {VALIDATE(), 1003, "Odd image heights not supported with 4:2:0 sampling."},
      {CFG(set_samples_format_type, VELZO_J2K_ENC_U8)},
      {CFG(set_tile_size, 1, 1)},
      {CFG(set_size, 65536, 65536)},
      {VALIDATE(), 1003, "Invalid number of tiles: 65536x65536 (maximum number of tiles is 65535)"},
      {CFG(set_size, 255, 257)},
      {VALIDATE()},
      {CFG(set_samples_format_type, VELZO_J2K_ENC_422_U10_V210)},
      {VALIDATE(), 1002, "Multiple tiles not supported when using v210 format of input samples."},
      {CFG(set_tile_size, INT32_MAX, 257)},
      {VALIDATE()},
  });

  auto settings = makeSettings({8, 8});
  settings->setTileSize({4, 4});
  // One coordinate is enough to be refused: x is equal at 0, but y is 1 against 0.
  settings->setTileOrigin({0, 1});
  EXPECT_THAT(
      [&] { prepare(settings); },
      failsWith(ErrorCode::InvalidArgument, "Tile origin (0,1) cannot exceed image origin (0,0)."));
}

// Sub-sampling can leave a thin tile without a row or a column of a component.
TEST(Validation, EveryTileMustHoldASampleOfSomeComponent) {
  TestConfig cfg(196, 108, kRgb);
  // A component sampled every 2 rows has rows ceil(y0 / 2) up to ceil(y1 / 2) in a tile. Tiles 29
  // wide need 7 columns for 196, so tile 7 opens the second row at y 107 to 108, where both bounds
  // are 54 and no row is left. With tiles 1 wide, tile 1 spans x 1 to 2 and both column bounds are
  // 1.
  expectCalls({
      {setFormats(cfg, {2}, 8, 2)},
      {CFG(set_tile_size, 29, 107)},
      {VALIDATE(), 1003, "Tile 7 at (0,107)-(29,108) holds no sample of any component."},
      {CFG(set_tile_size, 1, 108)},
      {VALIDATE(), 1003, "Tile 1 at (1,0)-(2,108) holds no sample of any component."},
      // The second component fills the columns that the first one misses.
      {setFormats(cfg, {2, 1}, 8, 2)},
      {VALIDATE()},
      {setFormats(cfg, {2}, 8, 2)},
      {CFG(set_tile_size, 29, 108)},
      {VALIDATE()},
  });
}

TEST(Validation, ChecksTheCodingParametersTogether) {
  TestConfig cfg(64, 64, VELZO_J2K_ENC_422_U10_V210);
  // MCT stays on throughout, so the formats must satisfy it before the later checks are reached.
  // In the factors {2, 2, 2, 1} the fourth component differs, which is allowed because only the
  // first three are compared. The fast mode passes with its single rate limit and is refused once
  // layer 1 gets a limit too.
  expectCalls({
      {CFG(set_mct, 1)},
      {VALIDATE(), 1002,
       "When MCT is used the first 3 color components must have the same sampling factors."},
      {setFormats(cfg, {1, 1})},
      {VALIDATE(), 1002, "MCT can be used only when at least 3 color components are present."},
      {setFormats(cfg, {2, 2, 2, 1})},
      {CFG(set_progression, 9)},
      {VALIDATE(), 1002, "Unknown progression order 9"},
      {CFG(set_progression, 4)},
      {CFG(set_resolutions, 1)},
      {CFG(set_precinct_size, 2, 1)},
      {VALIDATE(), 1002, "Precinct width and height must be at least 2."},
      {CFG(set_precinct_size, 2, 2)},
      {CFG(set_fast_mode, 1)},
      {CFG(set_rate_limit, 0, 0, 1000)},
      {VALIDATE()},
      {CFG(set_layer_rate_limit, 1, 0, 0, 1, 2000)},
      {VALIDATE(), 1003, "Fast rate hint mode unsupported on multiple layered rate limits."},
  });
}

TEST(Validation, LeavesAPrecinctSideOf1ToTheResolutionsThatCannotUseIt) {
  TestConfig cfg(64, 64, kRgb);
  // The text names the side that is 1 in the size next to it. Validation accepts both sizes; the
  // refusal comes only when the sizes of resolution 1, the lowest non-zero one, are asked for.
  for (const auto& [size, side] : {std::pair{Size{1, 4}, "width"}, {Size{4, 1}, "height"}}) {
    expectCalls({CFG(set_precinct_size, size.width, size.height), VALIDATE()});
    EXPECT_THAT(
        [&] { cfg.snapshot()->getPrecinctAndCodeblockSize(1); },
        failsWith(ErrorCode::InvalidArgument, std::string("Precinct ") + side +
                                                  " must be at least 2 in non-zero resolutions."));
  }
}

TEST(Validation, TheProgressionMustReachEveryPacket) {
  TestConfig cfg(64, 64, kRgb);
  LogCapture log(VELZO_J2K_ENC_LOG_WARNING);
  // The arguments are component begin and end, resolution begin and end, layer end, and order;
  // ends are exclusive. The two limits make two layers. The first change covers layer 0
  // everywhere, the second all of component 0, and the third layer 1 of the other components in
  // resolutions 0 to 3. That leaves resolution 4 of components 1 and 2 in layer 1, and the first
  // such packet is reported. The fifth change supplies it, while the fourth finds its packets
  // already written.
  expectCalls({
      {CFG(set_layer_rate_limit, 0, 0, 0, 1, 1000)},
      {CFG(set_layer_rate_limit, 1, 0, 0, 1, 2000)},
      {CFG(add_progression_change, 0, 3, 0, 5, 1, 0)},
      {CFG(add_progression_change, 0, 1, 0, 11, 9, 1)},
      {CFG(add_progression_change, 1, 9, 0, 4, 2, 2)},
      {VALIDATE(), 1003,
       "Creation of incomplete codestream not supported yet. Packets of component 1 resolution 4 "
       "and layer 1 would not be written to codestream. => Check your progression order volumes "
       "configuration!"},
      {CFG(add_progression_change, 0, 2, 1, 3, 7, 3)},
      {CFG(add_progression_change, 0, 3, 4, 5, 2, 4)},
  });
  // Drops what the calls above have logged, so that the comparison sees the second validation
  // alone.
  log.take();
  expectCalls({VALIDATE()});
  EXPECT_THAT(log.takeMessages(),
              ElementsAre("Progression order volume no. 3 (comp_begin-comp_end 0-2; "
                          "res_begin-res_end 1-3; layer_end 7) is empty! => If that's not "
                          "intended, please check your progression order volumes configuration."));
}

TEST(Snapshot, IsSharedUntilASetterIsReached) {
  TestConfig cfg(64, 64, kRgb);
  // Holding the first snapshot keeps its address from being reused, so equal pointers do mean the
  // same object.
  const PreparedSettings first = cfg.snapshot();
  EXPECT_NE(CFG(set_lossless, 2), 0);
  EXPECT_EQ(cfg.snapshot().get(), first.get());
  // This call fails as well, but only after it has reached the settings, so the next snapshot is a
  // new one with a higher id. The refused set_lossless above left the old snapshot in place.
  EXPECT_NE(CFG(set_samples_format_type, 33), 0);
  EXPECT_GT(cfg.snapshot()->settingsId(), first->settingsId());
}

TEST(Snapshot, OutlivesChangesAndItsConfiguration) {
  // Declared outside the block, so that it is read after the configuration is gone.
  PreparedSettings snapshot;
  {
    TestConfig cfg(64, 64, kRgb);
    expectCalls({CFG(add_comment, "first")});
    snapshot = cfg.snapshot();
    expectCalls({CFG(add_comment, "second"), CFG(set_size, 32, 32), VALIDATE()});
    // The stride follows the width at 3 bytes a pixel: 32 * 3 = 96 here, against 64 * 3 = 192 in
    // the snapshot taken earlier.
    EXPECT_EQ(cfg.data().componentFormats[0].strideY, 96);
  }
  EXPECT_EQ(snapshot->data().componentFormats[0].strideY, 192);
  ASSERT_EQ(snapshot->data().comments.size(), 1u);
  const Comment& comment = snapshot->data().comments[0];
  EXPECT_EQ(std::string(comment.begin(), comment.end()), "first");
}

TEST(Snapshot, RefusesChangesAndIsDumpedOnlyOncePrepared) {
  auto settings = makeSettings({8, 8});
  EXPECT_THAT(
      [&] { settings->toString(); },
      failsWith(ErrorCode::InvalidState,
                "Cannot format encoder settings to string because it wasn't initialized yet."));
  prepare(settings);
  EXPECT_THAT([&] { settings->setSop(true); },
              failsWith(ErrorCode::InvalidState,
                        "Cannot modify encoder settings which were used for image encoding."));
}

TEST(Snapshot, IsNeverTakenInTheMiddleOfAChange) {
  // The image is square with one byte a pixel, so height and row stride are equal in every
  // complete state. A snapshot taken between the change of one and the other would show two
  // different numbers.
  TestConfig cfg(1, 1, VELZO_J2K_ENC_U8);
  // Declared after the configuration, so it is joined before the configuration is destroyed, even
  // when an assertion returns early.
  std::jthread editor([&] {
    for (int side = 1; side < 2000; ++side) expectCalls({CFG(set_size, side, side)});
  });
  for (int round = 0; round < 2000; ++round) {
    const PreparedSettings snapshot = cfg.snapshot();
    ASSERT_EQ(snapshot->data().imageArea.height(), snapshot->data().componentFormats[0].strideY);
  }
}

TEST(Snapshot, ARefusedAllocationIsAnErrorAndLeaksNothing) {
  LogCapture log(VELZO_J2K_ENC_LOG_INFO);
  // Refuses one request per round, a later one each time, until a round ends before its refusal is
  // due. Requests count from 0, so starting at 1 spares the very first, made before there is a
  // handle to retry on.
  for (int64_t refused = 1;; ++refused) {
    CountingAllocator allocator;
    allocator.refusedRequest = refused;
    int failures = 0;
    {
      TestConfig cfg({},
                     {{CountingAllocator::allocate, CountingAllocator::deallocate, &allocator}});
      // A call that fails for lack of memory must leave the configuration fit for the same call to
      // succeed. The two comments counted at the end show that a failed attempt stored nothing.
      auto retry = [&](auto call) {
        const int code = call();
        if (code == 0) return;
        ++failures;
        EXPECT_EQ(code, VELZO_J2K_ENC_ERROR_OUT_OF_MEMORY);
        EXPECT_EQ(call(), 0);
      };
      retry([&] { return CFG(set_size, 8, 8); });
      retry([&] { return setFormats(cfg, {1, 1}); });
      retry([&] { return CFG(add_comment, "one"); });
      retry([&] { return CFG(add_comment, "two"); });
      retry([&] { return VALIDATE(); });
      EXPECT_EQ(cfg.data().comments.size(), 2u);
    }
    ASSERT_EQ(allocator.liveBlocks, 0);
    // If the refused request was made, exactly one call must have reported it: a refusal may be
    // neither swallowed nor felt twice.
    ASSERT_EQ(failures, allocator.requests > refused ? 1 : 0);
    if (failures == 0) break;
  }
}

// What validation logs, after the line that names the snapshot. A long dump comes in messages of
// whole lines, none of them longer than any other.
std::string dumpOf(const TestConfig& cfg) {
  LogCapture log(VELZO_J2K_ENC_LOG_INFO);
  // The second validation finds the same snapshot and logs just the line that calls it valid,
  // since the dump is written once per snapshot.
  expectCalls({VALIDATE(), VALIDATE()});
  const std::string snapshot = address(cfg.snapshot().get());
  const std::string heading = "Prepared encoding configuration " + snapshot + ":";
  const std::string valid = "Encoding configuration " + snapshot + " is valid.\n";
  std::string lines;
  for (const std::string& message : log.takeMessages()) {
    EXPECT_LE(message.size(), 4095u);
    lines += message + '\n';
  }
  const std::string validations = '\n' + valid + valid;
  if (!lines.starts_with(heading) || !lines.ends_with(validations)) {
    // ASSERT macros need a function that returns void, so the failure is added by hand, with the
    // whole log as its text.
    ADD_FAILURE() << lines;
    return {};
  }
  // The result keeps the line break after the heading and lacks the one after the last line, which
  // matches raw strings that open with a line break.
  return lines.substr(heading.size(), lines.size() - heading.size() - validations.size());
}

TEST(Dump, ShowsTheDefaults) {
  EXPECT_EQ(dumpOf(TestConfig(1920, 1080, VELZO_J2K_ENC_444_U12_MSB16LE_P0P1P2)), R"(
    profile: custom
    samples-format: 444-msb16le-p0p1p2
    image-size: 1920x1080
    comp-count: 3
    lossless: no
    resolutions: 5
    codeblock-size: 32x32
    precinct-size: 256x256
    layers: 1
    progression: LRCP
    mct: no
    quantization: 1.00000
    sop: no
    eph: no
    tlm: no
    guard-bits: 2
    capabilities: 0
    tile-parts:
        tile-part#0 (comp-begin: 0, comp-end: 16384, res-begin: 0, res-end: 11, layer-begin: 0, layer-end: 65535))");
}

TEST(Dump, ShowsWhatEverySetterStored) {
  TestConfig cfg;
  const velzo_j2k_enc_comp_format format{
      VELZO_J2K_ENC_DATA_TYPE_16BIT_BE, 7, 2, -900, 11, 3, 1, 2, 4};
  // The arguments of a call mostly differ from each other, so that a swapped pair would show. The
  // limit of 5000000000 does not fit in 32 bits, and 0x10003 is dumped as 3, without its bit 16.
  expectCalls({CFG(set_size_and_origin, 300, 200, 0, 0),
               CFG(set_tile_size_and_origin, 128, 64, 0, 0), CFG(set_samples_format, &format, 1),
               CFG(set_resolutions, 3), CFG(set_codeblock_size, 64, 16),
               CFG(set_precinct_size, 128, 512), CFG(set_quantization, 0.123456f),
               CFG(set_fast_mode, 1), CFG(set_bit_depth, 12), CFG(set_eph, 1),
               CFG(set_guard_bits, 4), CFG(set_caps, 0x10003),
               CFG(add_progression_change, 0, 9, 0, 8, 7, 2), CFG(set_rate_limit, 1, 6, 5000000000),
               CFG(add_tile_part, 1, 2, 3, 4, 5, 6), CFG(add_comment, "hello")});
  EXPECT_EQ(dumpOf(cfg), R"(
    profile: custom
    image-size: 300x200
    tile-size: 128x64
    comp-count: 1
    lossless: no
    resolutions: 3
    codeblock-size: 64x16
    precinct-size: 128x512
    layers: 1
    mct: no
    quantization: 0.12346
    fast-mode-rate-hint: 1
    signalized-bitdepth: 12
    sop: no
    eph: yes
    tlm: no
    guard-bits: 4
    capabilities: 3
    component-formats:
        component-format#0 (data-type: 16-bit (big endian), offset: 7, stride-x: 2, stride-y: -900, bitdepth: 11, shift: 3, signed: yes, sampling: 2x4)
    progression-volumes:
        progression-volume#0 (RPCL, comp-begin: 0, comp-end: 9, res-begin: 0, res-end: 8, layer-end: 7)
    rate-volumes:
        rate-volume#0 (comp-mask: 1, res-mask: 6, layer: 0, limit: 5000000000 bytes)
    tile-parts:
        tile-part#0 (comp-begin: 1, comp-end: 2, res-begin: 3, res-end: 4, layer-begin: 5, layer-end: 6)
    comments:
        comment#0 (5 bytes))");

  // Far longer than an ordinary log line, and still whole.
  expectCalls({CFG(set_lossless, 1), CFG(set_sop, 1), setFormats(cfg, std::vector(9, 1))});
  // Adds 254 comments to the one already there, so the last of the 255 has index 254.
  for (int count = 1; count < 255; ++count) expectCalls({CFG(add_comment, "c")});
  const std::string dump = dumpOf(cfg);
  EXPECT_GT(dump.size(), 4095u);
  // Lossless coding drops the quantization and the fast mode hint, which stood between these lines
  // in the dump above.
  EXPECT_THAT(dump, HasSubstr("mct: no\n    signalized-bitdepth: 12\n    sop: yes"));
  EXPECT_THAT(dump, testing::EndsWith("comment#254 (1 bytes)"));
}

}  // namespace
}  // namespace velzo::test
