// The queries that need no handle.
#include "api/context_config.h"
#include "api/version.h"
#include "codestream/markers.h"
#include "common/api_call.h"
#include "common/work_queue/thread_pool.h"
#include "config/settings_data.h"
#include "device/kernels/records.h"
#include "device/opencl/opencl_backend.h"

using namespace velzo::common;
using namespace velzo::j2k::enc;
using namespace velzo::j2k::enc::api;

namespace {

struct Limit {
  int32_t id;
  int32_t value;
};

// Nothing in the library goes by the plain numbers.
constexpr Limit kLimits[] = {
    {VELZO_J2K_ENC_LIMIT_LAST_ID, VELZO_J2K_ENC_LIMIT_LAYOUT_COMPS},
    {VELZO_J2K_ENC_LIMIT_IMG_WIDTH, 65535},
    {VELZO_J2K_ENC_LIMIT_IMG_HEIGHT, 65535},
    {VELZO_J2K_ENC_LIMIT_RESERVED_3, 144},
    {VELZO_J2K_ENC_LIMIT_RATE_LIMIT_COMPS, kMaskedComponents},
    {VELZO_J2K_ENC_LIMIT_RESOLUTIONS, kMaxResolutions},
    {VELZO_J2K_ENC_LIMIT_RATE_LIMITS, kMaxRateVolumes},
    {VELZO_J2K_ENC_LIMIT_RATE_LIMIT_LAYERS, kMaxRateVolumes},
    {VELZO_J2K_ENC_LIMIT_LAYERS, 65536},
    {VELZO_J2K_ENC_LIMIT_OPENCL_CONTEXTS, device::OpenCL::kMaxCreatedContexts},
    {VELZO_J2K_ENC_LIMIT_RESERVED_10, 10000},
    {VELZO_J2K_ENC_LIMIT_CPU_THREADS, kMaxCpuThreads},
    {VELZO_J2K_ENC_LIMIT_DEVICE_PRECINCT_CODEBLOCKS, device::kMaxPrecinctBlocksPerSide},
    {VELZO_J2K_ENC_LIMIT_RESERVED_13, 50000},
    {VELZO_J2K_ENC_LIMIT_TILES, kMaxTiles},
    {VELZO_J2K_ENC_LIMIT_MARKER_SEGMENT_BYTES, kMaxSegmentLength},
    {VELZO_J2K_ENC_LIMIT_RESERVED_16, 144},
    {VELZO_J2K_ENC_LIMIT_RESERVED_17, 1000},
    {VELZO_J2K_ENC_LIMIT_RESERVED_18, 1000},
    {VELZO_J2K_ENC_LIMIT_RESERVED_19, 10000},
    {VELZO_J2K_ENC_LIMIT_CPU_ENCODERS, kMaxCpuEntries},
    {VELZO_J2K_ENC_LIMIT_ADVISED_CPU_THREADS, kAdvisedThreads},
    {VELZO_J2K_ENC_LIMIT_IMG_ORIGIN, 0},
    {VELZO_J2K_ENC_LIMIT_RESERVED_23, 16},
    {VELZO_J2K_ENC_LIMIT_RESERVED_24, 64},
    {VELZO_J2K_ENC_LIMIT_RESERVED_25, 16},
    {VELZO_J2K_ENC_LIMIT_LAYOUT_BIT_DEPTH, 24},
    {VELZO_J2K_ENC_LIMIT_SAMPLING_FACTOR_X, kMaxSamplingFactor},
    {VELZO_J2K_ENC_LIMIT_SAMPLING_FACTOR_Y, kMaxSamplingFactor},
    {VELZO_J2K_ENC_LIMIT_LAYOUT_COMPS, 3},
};

}  // namespace

const velzo_j2k_enc_version* velzo_j2k_enc_get_version(void) {
  return apiQuery(__func__, {}, [] { return &versionInfo(); });
}

int32_t velzo_j2k_enc_get_limit(int32_t limit_id) {
  return apiQuery(__func__, {limit_id}, [&] {
    for (const Limit& limit : kLimits) {
      if (limit.id == limit_id) return limit.value;
    }
    return 0;
  });
}
