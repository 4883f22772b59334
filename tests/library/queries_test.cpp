/*
 * Checks what the library's query functions answer about its version, its CUDA devices and its
 * limits, without creating a context.
 */
#include <gmock/gmock.h>

#include "velzo_j2k_enc.h"

namespace {

TEST(Version, HoldsItsTextRightBehindTheRecord) {
  const velzo_j2k_enc_version* version = velzo_j2k_enc_get_version();
  const bool cuda = version->backends & VELZO_J2K_ENC_BACKEND_CUDA;
  EXPECT_EQ(version->backends, cuda ? 7u : 5u);
  // This compares addresses, not contents: the text must begin 64 bytes after the start of the
  // record.
  EXPECT_EQ(version->text, reinterpret_cast<const char*>(version) + 64);
  EXPECT_THAT(version->commit_id, testing::MatchesRegex("[0-9a-f]{40}"));
  EXPECT_EQ(version->text, std::string("2.5.8-release-full ") + (cuda ? "cuda/" : "") +
                               "opencl/cpu 2017-11-21 " + version->commit_id);
}

// Only a machine with a GPU and its driver takes the other branch.
TEST(CudaQueries, FailClearlyWithoutADriver) {
  velzo_j2k_enc_cuda_info info;
  velzo_j2k_enc_cuda_device_info device;
  if (velzo_j2k_enc_cuda_get_info(&info) == VELZO_J2K_ENC_SUCCESS) {
    EXPECT_EQ(velzo_j2k_enc_cuda_get_device_info(0, &device), VELZO_J2K_ENC_SUCCESS);
    return;
  }
  // The message must be read before the next query, which fails too and leaves its own.
  EXPECT_THAT(velzo_j2k_enc_get_last_error(),
              testing::StartsWith("Cannot get CUDA device count (error"));
  EXPECT_EQ(velzo_j2k_enc_cuda_get_device_info(0, &device), VELZO_J2K_ENC_ERROR_SYSTEM);
  EXPECT_THAT(velzo_j2k_enc_get_last_error(),
              testing::StartsWith("Cannot get CUDA device #0 properties (error: "));
}

TEST(Limits, AnswerKnownIdsOnly) {
  const int32_t last = velzo_j2k_enc_get_limit(VELZO_J2K_ENC_LIMIT_LAST_ID);
  EXPECT_EQ(velzo_j2k_enc_get_limit(VELZO_J2K_ENC_LIMIT_RESOLUTIONS), 11);
  // The library itself names its highest id. That id still has a limit, while its neighbour last +
  // 1 and the negative id yield 0.
  EXPECT_EQ(velzo_j2k_enc_get_limit(last), 3);
  EXPECT_EQ(velzo_j2k_enc_get_limit(last + 1), 0);
  EXPECT_EQ(velzo_j2k_enc_get_limit(-1), 0);
}

}  // namespace
