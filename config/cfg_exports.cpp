// The C interface to a configuration as a whole. Creating one takes a context, so that is in api/.
#include "common/api_call.h"
#include "config/encoder_config.h"

using namespace velzo::common;

int velzo_j2k_enc_cfg_destroy(velzo_j2k_enc_cfg* cfg) {
  return apiCall(__func__, {cfg}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    config.logger().info("Destroying encoding configuration.");
    destroyWithAllocator(config.allocator(), cfg);
  });
}

int velzo_j2k_enc_cfg_validate(velzo_j2k_enc_cfg* cfg) {
  return apiCall(__func__, {cfg}, [&] { CHECK_HANDLE(cfg).validateConfiguration(); });
}
