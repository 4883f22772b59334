// The C interface that creates encoding configurations, here because it takes a context.
#include "api/encoder_context.h"
#include "codestream/quantization.h"
#include "common/api_call.h"
#include "config/encoder_config.h"

using namespace velzo::common;
using namespace velzo::j2k::enc::api;
using namespace velzo::j2k::enc::common;

namespace {

velzo_j2k_enc_cfg* createConfig(const EncoderContext& context, const ProfileDescriptor& profile) {
  const ConfigOwner owner{context.allocator(), context.handle(), validateQuantization};
  return makeOwned<velzo_j2k_enc_cfg>(owner.allocator, owner, profile).release();
}

const EncoderContext& checkProfileHandles(velzo_j2k_enc_ctx* ctx, velzo_j2k_enc_cfg** cfg) {
  const EncoderContext& context = checkHandle("ctx", ctx, "velzo_j2k_enc_ctx");
  CHECK_NOT_NULL(cfg);
  return context;
}

}  // namespace

int velzo_j2k_enc_cfg_create(velzo_j2k_enc_ctx* ctx, velzo_j2k_enc_cfg** cfg) {
  return apiCall(__func__, {ctx, cfg}, [&] {
    auto& context = CHECK_HANDLE(ctx);
    CHECK_NOT_NULL(cfg);
    *cfg = createConfig(context, {});
    ObjectLogger(ctx, *cfg).info("New instance of encoding configuration was created.");
  });
}

int velzo_j2k_enc_cfg_create_profile_dci(velzo_j2k_enc_ctx* ctx, int profile,
                                         float frames_per_second, velzo_j2k_enc_cfg** cfg) {
  return apiCall(__func__, {ctx, profile, frames_per_second, cfg}, [&] {
    auto& context = checkProfileHandles(ctx, cfg);
    *cfg = createConfig(context, describeDciProfile(profile, frames_per_second));
  });
}

int velzo_j2k_enc_cfg_create_profile_broadcast(velzo_j2k_enc_ctx* ctx, int profile, int main_level,
                                               float frames_per_second, velzo_j2k_enc_cfg** cfg) {
  return apiCall(__func__, {ctx, profile, main_level, frames_per_second, cfg}, [&] {
    auto& context = checkProfileHandles(ctx, cfg);
    *cfg = createConfig(context, describeBroadcastProfile(profile, main_level, frames_per_second));
  });
}

int velzo_j2k_enc_cfg_create_profile_imf(velzo_j2k_enc_ctx* ctx, int profile, int main_level,
                                         int sub_level, float frames_per_second,
                                         velzo_j2k_enc_cfg** cfg) {
  return apiCall(__func__, {ctx, profile, main_level, sub_level, frames_per_second, cfg}, [&] {
    auto& context = checkProfileHandles(ctx, cfg);
    *cfg = createConfig(context,
                        describeImfProfile(profile, main_level, sub_level, frames_per_second));
  });
}
