// The C interface of contexts.

#include "api/encoder_context.h"
#include "api/encoder_image.h"
#include "common/api_call.h"

using namespace velzo::j2k::enc;
using namespace velzo::j2k::enc::api;
using namespace velzo::common;

int velzo_j2k_enc_ctx_create(velzo_j2k_enc_ctx_cfg* ctx_cfg, velzo_j2k_enc_ctx** ctx) {
  return apiCall(__func__, {ctx_cfg, ctx}, [&] {
    CHECK_NOT_NULL(ctx);
    ContextConfig* config =
        ctx_cfg ? &checkHandle("ctx_cfg", ctx_cfg, "velzo_j2k_enc_ctx_cfg") : nullptr;
    const auto allocator = config ? config->allocator : HostAllocatorCallbacks{};
    *ctx = makeOwned<velzo_j2k_enc_ctx>(allocator, config).release();
  });
}

int velzo_j2k_enc_ctx_stop(velzo_j2k_enc_ctx* ctx) {
  return apiCall(__func__, {ctx}, [&] { CHECK_HANDLE(ctx).stop(); });
}

int velzo_j2k_enc_ctx_destroy(velzo_j2k_enc_ctx* ctx) {
  return apiCall(__func__, {ctx}, [&] {
    auto& context = CHECK_HANDLE(ctx);
    context.prepareDestruction();
    context.logger().info("Destroying encoder context.");
    destroyWithAllocator(context.allocator(), ctx);
  });
}

int velzo_j2k_enc_ctx_is_saturated(velzo_j2k_enc_ctx* ctx, uint32_t type, int* saturated) {
  return apiCall(__func__, {ctx, type, saturated}, [&] {
    ImageQueue& queue = CHECK_HANDLE(ctx).queue();
    CHECK_RANGE(type, 0, VELZO_J2K_ENC_SATURATION_LOOSE | VELZO_J2K_ENC_SATURATION_WAIT);
    const auto test =
        type & VELZO_J2K_ENC_SATURATION_LOOSE ? Saturation::Loose : Saturation::Strict;
    const bool wait = type & VELZO_J2K_ENC_SATURATION_WAIT;
    if (wait) queue.waitForRoom(test);
    if (saturated) *saturated = !wait && queue.isSaturated(test);
  });
}

int velzo_j2k_enc_ctx_execute(velzo_j2k_enc_ctx* ctx, velzo_j2k_enc_img* img, uint32_t blocking,
                              uint32_t* count) {
  return apiCall(__func__, {ctx, img, blocking, count}, [&] {
    auto& context = CHECK_HANDLE(ctx);
    const EncoderImage* image = img ? &CHECK_HANDLE(img) : nullptr;
    const uint64_t items = context.waitForCpuTask(image, CHECK_FLAG(blocking));
    if (count) *count = std::min<uint64_t>(items, INT32_MAX);
  });
}

int velzo_j2k_enc_ctx_get_encoded_img(velzo_j2k_enc_ctx* ctx, uint32_t blocking,
                                      velzo_j2k_enc_img** img, int* status) {
  return apiCall(__func__, {ctx, blocking, img, status}, [&] {
    auto& context = CHECK_HANDLE(ctx);
    const bool wait = CHECK_FLAG(blocking);
    CHECK_NOT_NULL(img);
    Image* image = context.queue().popEncoded(wait);
    *img = image ? EncoderImage::handleOf(*image) : nullptr;
    if (image && status) *status = image->status();
  });
}

int velzo_j2k_enc_ctx_allocate_custom_data(velzo_j2k_enc_ctx* ctx, size_t ctx_custom_data_size,
                                           void** ctx_custom_data) {
  return apiCall(__func__, {ctx, ctx_custom_data_size, ctx_custom_data}, [&] {
    auto& context = CHECK_HANDLE(ctx);
    CHECK_NON_ZERO(ctx_custom_data_size);
    CHECK_NOT_NULL(ctx_custom_data);
    *ctx_custom_data = context.customData().allocate(ctx_custom_data_size);
  });
}

int velzo_j2k_enc_ctx_get_custom_data(velzo_j2k_enc_ctx* ctx, void** ctx_custom_data,
                                      size_t* size) {
  return apiCall(__func__, {ctx, ctx_custom_data, size}, [&] {
    auto& context = CHECK_HANDLE(ctx);
    CHECK_NOT_NULL(ctx_custom_data);
    const CustomData::View custom = context.customData().view();
    *ctx_custom_data = custom.data;
    if (size) *size = custom.size;
  });
}
