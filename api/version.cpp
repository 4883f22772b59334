#include "api/version.h"

#include <cstdio>

#include "device/cuda/cuda_backend.h"

namespace velzo::j2k::enc::api {
namespace {

// Hosts may read the text right behind the public record.
struct VersionInfo {
  VersionInfo() {
    const bool cuda = device::CUDA::isBuiltIn();
    if (cuda) record.backends |= VELZO_J2K_ENC_BACKEND_CUDA;
    std::snprintf(text, sizeof(text), "%d.%d.%d-%s-%s %s %04d-%02d-%02d %s", record.major,
                  record.minor, record.patch, record.build_type, record.edition,
                  cuda ? "cuda/opencl/cpu" : "opencl/cpu", record.year, record.month, record.day,
                  record.commit_id);
  }

  velzo_j2k_enc_version record{
      .commit_id = VELZO_COMMIT_ID,
      .major = VELZO_VERSION_MAJOR,
      .minor = VELZO_VERSION_MINOR,
      .patch = VELZO_VERSION_PATCH,
      .build_type = "release",
      .edition = "full",
      .year = 2017,
      .month = 11,
      .day = 21,
      .backends = VELZO_J2K_ENC_BACKEND_CPU | VELZO_J2K_ENC_BACKEND_OPENCL,
      .text = text,
  };
  char text[128];
};

static_assert(offsetof(VersionInfo, text) == 64);

}  // namespace

const velzo_j2k_enc_version& versionInfo() {
  static const VersionInfo info;
  return info.record;
}

}  // namespace velzo::j2k::enc::api
