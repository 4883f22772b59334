// Configurations as applications make them: from a context, through the shared library.
#include <gmock/gmock.h>

#include <cmath>

#include "tests/config/calls.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/log_capture.h"

namespace velzo::test {
namespace {

using testing::FieldsAre;

class Creation : public testing::Test {
 protected:
  Creation() {
    velzo_j2k_enc_ctx_cfg* ctxCfg = nullptr;
    expectCalls({velzo_j2k_enc_ctx_cfg_create(&ctxCfg),
                 velzo_j2k_enc_ctx_cfg_add_cpu(ctxCfg, 1, 0, 0),
                 velzo_j2k_enc_ctx_cfg_set_allocator(ctxCfg, CountingAllocator::allocate,
                                                     CountingAllocator::deallocate, &allocator),
                 velzo_j2k_enc_ctx_create(ctxCfg, &ctx), velzo_j2k_enc_ctx_cfg_destroy(ctxCfg)});
  }

  ~Creation() override {
    expectCalls({velzo_j2k_enc_ctx_destroy(ctx)});
    EXPECT_EQ(allocator.liveBlocks, 0);
  }

  // Destroys what a creation made; a failed one must have made nothing.
  int discard(int result) {
    EXPECT_EQ(cfg != nullptr, result == 0);
    if (cfg) expectCalls({velzo_j2k_enc_cfg_destroy(std::exchange(cfg, nullptr))});
    return result;
  }

  CountingAllocator allocator;
  velzo_j2k_enc_ctx* ctx = nullptr;
  velzo_j2k_enc_cfg* cfg = nullptr;
};

TEST_F(Creation, RefusesProfilesThatDoNotExist) {
  auto dci = [&](int profile, float rate) {
    return discard(velzo_j2k_enc_cfg_create_profile_dci(ctx, profile, rate, &cfg));
  };
  auto broadcast = [&](int profile, int level, float rate) {
    return discard(velzo_j2k_enc_cfg_create_profile_broadcast(ctx, profile, level, rate, &cfg));
  };
  auto imf = [&](int profile, int level, int subLevel, float rate) {
    return discard(velzo_j2k_enc_cfg_create_profile_imf(ctx, profile, level, subLevel, rate, &cfg));
  };
  const std::string notPositive = "Parameter frames per second must be greater than zero.";
  const std::string mainLevels = "Allowed values of parameter main level are <0, 11>.";
  const std::string subLevels = "Allowed values of parameter sub level for parameter main value ";
  expectCalls({
      {dci(100, 48)},
      {dci(100, 30), 1002, "Number of frames per second for 2K DCI profile is 24 or 48"},
      {dci(101, 48), 1002, "Number of frames per second for 4K DCI profile is 24"},
      {dci(200, 24), 1002, "Entered invalid dci profile."},
      {broadcast(3, 11, 59.94f)},
      {broadcast(7, 1, 0), 1002, notPositive},
      {broadcast(1, 1, INFINITY), 1002, "Parameter frames per second must be finite."},
      {broadcast(0, 1, 25), 1002, "Entered invalid broadcast profile."},
      {broadcast(5, 12, 25), 1002,
       "Allowed values of parameter main level for reversible profiles are 6 or 7."},
      {broadcast(2, 12, 25), 1002, mainLevels},
      {imf(211, 6, 4, 24)},
      {imf(200, 0, 9, 24)},
      {imf(200, 1, 1, NAN), 1002, notPositive},
      {imf(212, 1, 1, 24), 1002,
       "Entered invalid imf profile, mainlevel, sublevel or frames per second parameter."},
      {imf(200, -1, 1, 24), 1002, mainLevels},
      {imf(200, 3, 2, 24), 1002, subLevels + "3 are <0,1>."},
      {imf(200, 6, 5, 24), 1002, subLevels + "6 are <0,4>."},
      {imf(200, 0, 10, 24), 1002, subLevels + "0 are <0,9>."},
      {imf(200, 0, -1, 24), 1002, subLevels + "0 are <0,9>."},
  });
}

TEST_F(Creation, ChecksItsHandles) {
  expectCalls({velzo_j2k_enc_cfg_create(ctx, &cfg)});
  auto* notContext = reinterpret_cast<velzo_j2k_enc_ctx*>(cfg);
  auto* notConfig = reinterpret_cast<velzo_j2k_enc_cfg*>(ctx);
  const std::string null = "' has value NULL but not-NULL value was expected.";
  const std::string invalid = " but it doesn't point to a valid '";
  const std::string badContext = "Parameter 'ctx' has value " + address(cfg) + invalid;
  expectCalls({
      {velzo_j2k_enc_cfg_create(nullptr, nullptr), 1002, "Parameter 'ctx" + null},
      {velzo_j2k_enc_cfg_create(ctx, nullptr), 1002, "Parameter 'cfg" + null},
      {velzo_j2k_enc_cfg_create_profile_dci(ctx, 0, 0, nullptr), 1002, "Parameter 'cfg" + null},
      {velzo_j2k_enc_cfg_create(notContext, &cfg), 1002, badContext + "struct velzo_j2k_enc_ctx'."},
      {velzo_j2k_enc_cfg_create_profile_dci(notContext, 100, 24, &cfg), 1002,
       badContext + "velzo_j2k_enc_ctx'."},
      {velzo_j2k_enc_cfg_destroy(nullptr), 1002, "Parameter 'cfg" + null},
      {velzo_j2k_enc_cfg_destroy(notConfig), 1002,
       "Parameter 'cfg' has value " + address(ctx) + invalid + "struct velzo_j2k_enc_cfg'."},
      {velzo_j2k_enc_cfg_destroy(cfg)},
  });
}

TEST_F(Creation, LogLinesNameTheContextAndTheConfiguration) {
  LogCapture log(VELZO_J2K_ENC_LOG_DEBUG);
  expectCalls({velzo_j2k_enc_cfg_create(ctx, &cfg), CFG(add_comment, "some text"),
               velzo_j2k_enc_cfg_destroy(cfg)});
  auto call = [](const std::string& text) {
    return FieldsAre(100, "API called: velzo_j2k_enc_cfg_" + text, nullptr, 0, nullptr);
  };
  auto info = [&](const char* text) { return FieldsAre(40, text, ctx, 1, cfg); };
  EXPECT_THAT(log.take(), testing::IsSupersetOf<testing::Matcher<LogCapture::Line>>({
                              call("create(" + address(ctx) + ", " + address(&cfg) + ")"),
                              info("New instance of encoding configuration was created."),
                              call("add_comment(" + address(cfg) + ", some text)"),
                              info("Destroying encoding configuration."),
                          }));
}

TEST_F(Creation, ValidationKnowsWhatCanBeCoded) {
  expectCalls({velzo_j2k_enc_cfg_create(ctx, &cfg), CFG(set_size, 64, 64), CFG(set_lossless, 1),
               CFG(set_samples_format_type, VELZO_J2K_ENC_U16LE), VALIDATE(),
               CFG(set_bit_depth, 8)});
  EXPECT_EQ(VALIDATE(), VELZO_J2K_ENC_ERROR_UNSUPPORTED);
  expectCalls({velzo_j2k_enc_cfg_destroy(cfg)});
}

}  // namespace
}  // namespace velzo::test
