// The queries that need no handle.
#include <array>

#include "common/api_call.h"
#include "engine/api/version.h"

using namespace velzo::common;

namespace {

// By VELZO_J2K_ENC_LIMIT_ id.
constexpr std::array<int32_t, VELZO_J2K_ENC_LIMIT_LAYOUT_COMPS + 1> kLimits = {
    29,    65535, 65535, 144,   16,    11,    64,  64,   65536, 16,     //
    10000, 64,    16,    50000, 65535, 65535, 144, 1000, 1000,  10000,  //
    8,     8,     0,     16,    64,    16,    24,  4,    4,     3,
};

}  // namespace

const velzo_j2k_enc_version* velzo_j2k_enc_get_version(void) {
  return apiQuery(__func__, {}, [] { return &velzo::j2k::enc::api::versionInfo(); });
}

int32_t velzo_j2k_enc_get_limit(int32_t limit_id) {
  return apiQuery(__func__, {limit_id}, [&] {
    // Ids outside the table give 0 instead of failing, but a 0 is not proof of an unknown id:
    // entry 22 is itself 0, while id 3 gives 144. std::ssize keeps the comparison signed, like the
    // id.
    return limit_id >= 0 && limit_id < std::ssize(kLimits) ? kLimits[limit_id] : 0;
  });
}
