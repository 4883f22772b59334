#include <gmock/gmock.h>

#include "velzo_j2k_enc.h"

namespace {

TEST(Version, HoldsItsTextRightBehindTheRecord) {
  const velzo_j2k_enc_version* version = velzo_j2k_enc_get_version();
  const bool cuda = version->backends & VELZO_J2K_ENC_BACKEND_CUDA;
  EXPECT_EQ(version->backends, cuda ? 7u : 5u);
  EXPECT_EQ(version->text, reinterpret_cast<const char*>(version) + 64);
  EXPECT_THAT(version->commit_id, testing::MatchesRegex("[0-9a-f]{40}"));
  EXPECT_EQ(version->text, std::string("2.5.8-release-full ") + (cuda ? "cuda/" : "") +
                               "opencl/cpu 2017-11-21 " + version->commit_id);
}

TEST(Limits, AnswerKnownIdsOnly) {
  const int32_t last = velzo_j2k_enc_get_limit(VELZO_J2K_ENC_LIMIT_LAST_ID);
  EXPECT_EQ(velzo_j2k_enc_get_limit(VELZO_J2K_ENC_LIMIT_RESOLUTIONS), 11);
  EXPECT_EQ(velzo_j2k_enc_get_limit(last), 3);
  EXPECT_EQ(velzo_j2k_enc_get_limit(last + 1), 0);
  EXPECT_EQ(velzo_j2k_enc_get_limit(-1), 0);
}

}  // namespace
