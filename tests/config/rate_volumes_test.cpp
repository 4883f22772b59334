/*
 * Checks how rate limits are stored, nested, replaced, removed and validated. Setters refuse a
 * limit that conflicts with those already present, while gaps between layers and masks beyond the
 * image are found only by VALIDATE. In a rateRows row come the component mask, resolution mask and
 * bytes, then a number that grows from inner to outer volumes and on into later layers, then the
 * index of the enclosing volume or kOutermost.
 */
#include "tests/config/test_config.h"

namespace velzo::test {
namespace {

// CFG works on the variable named cfg in scope, so the parameter has to keep that name. Both masks
// are 0, which selects the whole image, and 0 bytes removes the limit.
int setLayer(velzo_j2k_enc_cfg* cfg, uint32_t layer, uint64_t bytes, int global = 0) {
  return CFG(set_layer_rate_limit, layer, 0, 0, global, bytes);
}

// Mask 6 (components 1 and 2) and mask 3 (0 and 1) share component 1, yet neither contains the
// other. Limits must not fall from one layer to the next, though they may be equal: 199 after 200
// fails, 200 passes. The last call would raise layer 0 to 201, above layer 1, and the rows show
// that the old 100 survived it.
TEST(RateVolumes, ARefusedLimitChangesNothing) {
  TestConfig cfg(64, 64, kRgb);
  expectCalls({
      {CFG(set_rate_limit, 1, 0, 100)},
      {CFG(set_rate_limit, 3, 0, 200)},
      {CFG(set_rate_limit, 6, 0, 300), 1003,
       "Rate limit to be set (component mask 6 resolution mask 0 layer 0 rate 300) overlaps with "
       "previously set rate limit 1(component mask 3 resolution mask 0 layer 0 rate 200"},
      {setLayer(cfg, 1, 199), 1002,
       "Layer rate limit for layer no. 1 (199) is smaller than limit for layer no. 0 (200)! This "
       "is illegal setting."},
      {setLayer(cfg, 1, 200)},
      {CFG(set_rate_limit, 1, 0, 201), 1002,
       "Layer rate limit for layer no. 1 (200) is smaller than limit for layer no. 0 (201)! This "
       "is illegal setting."},
  });
  EXPECT_EQ(rateRows(cfg),
            (Rows{{1, 0, 100, 0, 1}, {3, 0, 200, 1, kOutermost}, {0, 0, 200, 2, kOutermost}}));
  EXPECT_EQ(cfg.data().layerCount, 2);
}

// The cap of 64 applies only to a call that would add an entry. Removing the absent layer 64 and
// replacing layer 63 both succeed on a full list. Removing layer 5 from the middle succeeds too,
// and the gap is reported only on validation.
TEST(RateVolumes, AFullListStillLetsLimitsBeReplacedAndRemoved) {
  TestConfig cfg(64, 64, kRgb);
  for (uint32_t layer = 0; layer < 64; ++layer) expectCalls({setLayer(cfg, layer, 100)});
  expectCalls({
      {setLayer(cfg, 64, 100), 1003,
       "Too many (layer) rate limits specified. More than 64 (layer) rate limits unsupported!"},
      {setLayer(cfg, 64, 0)},
      {setLayer(cfg, 63, 500)},
  });
  EXPECT_EQ(cfg.data().rateControlVolumes[63].rateBytes, 500u);
  expectCalls({setLayer(cfg, 63, 0)});
  EXPECT_EQ(cfg.data().layerCount, 63);
  expectCalls({{setLayer(cfg, 5, 0)},
               {VALIDATE(), 1002, "Layer rate limit for layer(s): 5, was not specified!"}});
}

// Layer 0x10001 is cut to its low 16 bits and lands on layer 1, which is why the later call for
// layer 1 changes the same third row. The global argument counts only when it is 1, so 2 leaves
// the flag off. The whole image limit of layer 0 stays global even when 0 is passed.
TEST(RateVolumes, OnlyGlobalLimitsCountTheHeaders) {
  TestConfig cfg(64, 64, kRgb);
  auto globals = [&] {
    return rowsOf(cfg.data().rateControlVolumes, &RateControlVolume::isGlobal);
  };
  expectCalls({CFG(set_rate_limit, 1, 0, 50), CFG(set_rate_limit, 0, 0, 100),
               setLayer(cfg, 0x10001, 200, 2)});
  EXPECT_EQ(globals(), (Rows{{false}, {true}, {false}}));
  expectCalls({setLayer(cfg, 0, 100, 0), setLayer(cfg, 1, 200, 1)});
  EXPECT_EQ(globals(), (Rows{{false}, {true}, {true}}));
}

// Volume {1, 3} lies within {1, 0}, which lies within {0, 0}, so their fourth column reads 0, 1, 2
// and the fifth leads outward from index 2 to 3.
TEST(RateVolumes, EachVolumeComesBeforeTheOneAroundIt) {
  TestConfig cfg(64, 64, kRgb);
  expectCalls({CFG(set_rate_limit, 1, 3, 10), CFG(set_rate_limit, 1, 0, 20),
               CFG(set_rate_limit, 6, 0, 30), CFG(set_rate_limit, 0, 0, 40)});
  const Rows nested = {
      {6, 0, 30, 0, 3}, {1, 3, 10, 0, 2}, {1, 0, 20, 1, 3}, {0, 0, 40, 2, kOutermost}};
  EXPECT_EQ(rateRows(cfg), nested);

  // For this image the same volume as the second, and set later. The limit of both holds.
  expectCalls({CFG(set_rate_limit, 1, 31, 25)});
  // Masks 0 and 31 cover the same five resolutions, so the two limits share one row. It shows the
  // later 25, and the tighter 20 is kept in sharedLimits.
  EXPECT_EQ(rateRows(cfg), (Rows{nested[0], nested[1], {1, 31, 25, 1, 3}, nested[3]}));
  EXPECT_THAT(cfg.data().rateControlVolumes[2].sharedLimits,
              testing::ElementsAre(UINT64_MAX, 20, UINT64_MAX));
  // Whatever each one pays for besides the packets.
  expectCalls({CFG(set_rate_limit, 1, 31, 0), CFG(set_rate_limit, 7, 31, 35)});
  EXPECT_EQ(rateRows(cfg).back(), (std::vector<uint64_t>{7, 31, 35, 2, kOutermost}));
  // Mask 7 with 31 names the whole image, but the earlier limit of 40 is global, so it lands in
  // the last slot and not the middle one.
  EXPECT_THAT(cfg.data().rateControlVolumes[3].sharedLimits,
              testing::ElementsAre(UINT64_MAX, UINT64_MAX, 40));
  expectCalls({CFG(set_rate_limit, 7, 31, 0)});
  // A removed limit is no duplicate of anything.
  expectCalls({CFG(set_rate_limit, 1, 31, 0)});
  EXPECT_EQ(rateRows(cfg), nested);
}

// Mask 0 means every component, however many there are, while 0xFFFF stops at component 15. With
// 40 components the two differ, so the second is nested in the first and not merged with it.
TEST(RateVolumes, AWholeImageLimitCoversComponentsThatNoMaskCanName) {
  TestConfig cfg(8, 8, kRgb);
  expectCalls({setFormats(cfg, std::vector(40, 1)), CFG(set_rate_limit, 0, 0, 900),
               CFG(set_rate_limit, 0xFFFF, 0, 500)});
  ASSERT_EQ(rateRows(cfg), (Rows{{0xFFFF, 0, 500, 0, 1}, {0, 0, 900, 1, kOutermost}}));
  EXPECT_FALSE(cfg.data().rateControlVolumes[0].covers(16, 0));
  EXPECT_TRUE(cfg.data().rateControlVolumes[1].covers(39, 4));
}

TEST(RateVolumes, ValidationRefusesWhatRateControlCannotServe) {
  // Each call starts from a fresh configuration. Layer 0 takes the other branch with both masks 0,
  // which sets the same whole image limit. The equal 100 bytes everywhere keep the check for
  // falling layer limits out of the way.
  auto validate = [](std::initializer_list<RateLimit> limits) {
    TestConfig cfg(64, 64, kRgb);
    for (const RateLimit& limit : limits) {
      expectCalls({limit.layer
                       ? setLayer(cfg, limit.layer, 100)
                       : CFG(set_rate_limit, limit.componentMask, limit.resolutionMask, 100)});
    }
    return VALIDATE();
  };
  auto layer = [](uint16_t index) { return RateLimit{.layer = index}; };
  // When layer 0 has both a component limit and a whole image limit, one further layer is accepted
  // and a second is not. {1, 0} and {0, 16} cross at component 0, resolution 4; with 15 in place
  // of 0 the first stops at resolution 3 and they no longer meet.
  expectCalls({
      {validate({layer(1)}), 1002, "Layer rate limit for layer(s): 0, was not specified!"},
      {validate({layer(0), layer(3)}), 1002,
       "Layer rate limit for layer(s): 1,2, was not specified!"},
      {validate({{1, 0}, layer(0), layer(1)})},
      {validate({{1, 0}, {2, 0}, layer(1), layer(2)})},
      {validate({{1, 0}, layer(0), layer(1), layer(2)}), 1002,
       "Rate control volume 3badly specified! Only one global rate limit supported so far!"},
      {validate({{0x80000009, 0}}), 1002,
       "Rate limit 0 badly specified! Limits components: 3, 31,  which do(es) not exist in image."},
      {validate({{0, 64}}), 1002,
       "Rate limit 0 badly specified! Limits resolutions: 6,  which do(es) not exist in image."},
      {validate({{1, 0}, {0, 16}}), 1003,
       "Rate limit (component mask 0 resolution mask 16) overlaps with rate limit (component mask "
       "1 resolution mask 0) but neither contains the other."},
      {validate({{1, 15}, {0, 16}})},
  });
  // Layers 1 to 65534 are all missing here, the widest gap two layers can leave.
  EXPECT_EQ(validate({layer(0), layer(65535)}), 1002);
}

}  // namespace
}  // namespace velzo::test
