// The C interface to a configuration's progression, tile-parts, quantization, markers and rates.
#include "common/api_call.h"
#include "config/encoder_config.h"
#include "config/encoder_settings.h"
#include "config/number_text.h"

using namespace velzo::common;
using namespace velzo::j2k::enc::common;

namespace {

void checkComponentsAndResolutions(int comp_begin, int comp_end, int res_begin, int res_end) {
  CHECK_RANGE(comp_begin, 0, kMaxComponents);
  CHECK_RANGE(comp_end, 1, kMaxComponents);
  CHECK_RANGE(res_begin, 0, kMaxResolutions);
  CHECK_RANGE(res_end, 1, kMaxResolutions);
}

void checkNotEmpty(const char* prefix, int begin, int end) {
  if (begin >= end) {
    fail(ErrorCode::InvalidArgument, "Argument '", prefix, "_begin' must be less than '", prefix,
         "_end'.");
  }
}

ProgressionOrderVolume checkProgressionChange(int comp_begin, int comp_end, int res_begin,
                                              int res_end, int layer_end, int progression) {
  checkComponentsAndResolutions(comp_begin, comp_end, res_begin, res_end);
  CHECK_RANGE(layer_end, 1, kMaxLayers);
  const auto order = static_cast<ProgressionOrder>(progression);
  if (!isKnown(order)) {
    fail(ErrorCode::InvalidArgument, "Argument 'progression' demands unknown progression order.");
  }
  checkNotEmpty("comp", comp_begin, comp_end);
  checkNotEmpty("res", res_begin, res_end);
  return {.componentBegin = static_cast<uint16_t>(comp_begin),
          .componentEnd = static_cast<uint16_t>(comp_end),
          .resolutionBegin = static_cast<uint8_t>(res_begin),
          .resolutionEnd = static_cast<uint8_t>(res_end),
          .layerEnd = static_cast<uint16_t>(layer_end),
          .progressionOrder = order};
}

TilePartVolume checkTilePart(int comp_begin, int comp_end, int res_begin, int res_end,
                             int layer_begin, int layer_end) {
  checkComponentsAndResolutions(comp_begin, comp_end, res_begin, res_end);
  CHECK_RANGE(layer_begin, 0, kMaxLayers);
  CHECK_RANGE(layer_end, 1, kMaxLayers);
  checkNotEmpty("comp", comp_begin, comp_end);
  checkNotEmpty("res", res_begin, res_end);
  checkNotEmpty("layer", layer_begin, layer_end);
  return {.componentBegin = static_cast<uint16_t>(comp_begin),
          .componentEnd = static_cast<uint16_t>(comp_end),
          .resolutionBegin = static_cast<uint8_t>(res_begin),
          .resolutionEnd = static_cast<uint8_t>(res_end),
          .layerBegin = static_cast<uint16_t>(layer_begin),
          .layerEnd = static_cast<uint16_t>(layer_end)};
}

}  // namespace

int velzo_j2k_enc_cfg_set_progression(velzo_j2k_enc_cfg* cfg, int progression) {
  return apiCall(__func__, {cfg, progression}, [&] {
    CHECK_HANDLE(cfg).edit()->setProgressionOrder(static_cast<ProgressionOrder>(progression));
  });
}

int velzo_j2k_enc_cfg_add_progression_change(velzo_j2k_enc_cfg* cfg, int comp_begin, int comp_end,
                                             int res_begin, int res_end, int layer_end,
                                             int progression) {
  auto body = [&] {
    auto& config = CHECK_HANDLE(cfg);
    const ProgressionOrderVolume volume =
        checkProgressionChange(comp_begin, comp_end, res_begin, res_end, layer_end, progression);
    config.edit()->addProgressionOrderVolume(volume);
  };
  return apiCall(__func__, {cfg, comp_begin, comp_end, res_begin, res_end, layer_end, progression},
                 body);
}

int velzo_j2k_enc_cfg_add_tile_part(velzo_j2k_enc_cfg* cfg, int comp_begin, int comp_end,
                                    int res_begin, int res_end, int layer_begin, int layer_end) {
  auto body = [&] {
    auto& config = CHECK_HANDLE(cfg);
    const TilePartVolume volume =
        checkTilePart(comp_begin, comp_end, res_begin, res_end, layer_begin, layer_end);
    config.edit()->addTilePart(volume);
  };
  return apiCall(__func__, {cfg, comp_begin, comp_end, res_begin, res_end, layer_begin, layer_end},
                 body);
}

int velzo_j2k_enc_cfg_set_quantization(velzo_j2k_enc_cfg* cfg, float quantization) {
  return apiCall(__func__, {cfg, quantization}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    if (!(quantization >= 0 && quantization <= 1)) {  // NaN fails both.
      failParameter("quantization", NumberText::formatFloat(quantization).view(),
                    " but value in range (0, 1) was expected.");
    }
    config.edit()->setQuantization(quantization);
  });
}

int velzo_j2k_enc_cfg_set_caps(velzo_j2k_enc_cfg* cfg, int capabilities) {
  return apiCall(__func__, {cfg, capabilities}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    CHECK_NON_NEGATIVE(capabilities);
    config.edit()->setCapabilities(static_cast<uint16_t>(capabilities));
  });
}

int velzo_j2k_enc_cfg_set_sop(velzo_j2k_enc_cfg* cfg, int sop) {
  return apiCall(__func__, {cfg, sop}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    const bool on = CHECK_FLAG(sop);
    config.edit()->setSop(on);
  });
}

int velzo_j2k_enc_cfg_set_eph(velzo_j2k_enc_cfg* cfg, int eph) {
  return apiCall(__func__, {cfg, eph}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    const bool on = CHECK_FLAG(eph);
    config.edit()->setEph(on);
  });
}

int velzo_j2k_enc_cfg_set_tlm(velzo_j2k_enc_cfg* cfg, int tlm) {
  return apiCall(__func__, {cfg, tlm}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    const bool on = CHECK_FLAG(tlm);
    config.edit()->setTlm(on);
  });
}

int velzo_j2k_enc_cfg_add_comment(velzo_j2k_enc_cfg* cfg, const char* comment) {
  const std::string_view text = comment ? comment : "NULL";
  return apiCall(__func__, {cfg, text}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    CHECK_NOT_NULL(comment);
    config.edit()->addComment(text);
  });
}

int velzo_j2k_enc_cfg_set_rate_limit(velzo_j2k_enc_cfg* cfg, uint32_t comp_mask, uint32_t res_mask,
                                     uint64_t max_byte_count) {
  return apiCall(__func__, {cfg, comp_mask, res_mask, max_byte_count}, [&] {
    CHECK_HANDLE(cfg).edit()->addRateLimit({comp_mask, res_mask, max_byte_count});
  });
}

int velzo_j2k_enc_cfg_set_layer_rate_limit(velzo_j2k_enc_cfg* cfg, uint32_t layer,
                                           uint32_t comp_mask, uint32_t res_mask, int global_limit,
                                           uint64_t max_byte_count) {
  return apiCall(__func__, {cfg, layer, comp_mask, res_mask, global_limit, max_byte_count}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    if (comp_mask != VELZO_J2K_ENC_COMP_MASK_ALL || res_mask != VELZO_J2K_ENC_RES_MASK_ALL) {
      fail(ErrorCode::Unsupported,
           "Quality layer rate limits with component mask other than VELZO_J2K_ENC_COMP_MASK_ALL "
           "or resolution mask other than VELZO_J2K_ENC_RES_MASK_ALL unsupported so far. Used "
           "masks (component ",
           comp_mask, " and resolution ", res_mask, ") are therefore invalid.");
    }
    config.edit()->addRateLimit({.bytes = max_byte_count,
                                 .isLayerLimit = true,
                                 .layer = static_cast<uint16_t>(layer),
                                 .globalRequest = global_limit == 1});
  });
}

int velzo_j2k_enc_cfg_set_fast_mode(velzo_j2k_enc_cfg* cfg, int mode) {
  return apiCall(__func__, {cfg, mode}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    if ((mode & ~VELZO_J2K_ENC_FAST_MODE_RATE_HINT) != 0) {
      fail(ErrorCode::InvalidArgument, "Invalid mode bits set: 0x",
           NumberText::hexadecimal(static_cast<uint32_t>(mode)).view());
    }
    config.edit()->setFastMode(mode == VELZO_J2K_ENC_FAST_MODE_RATE_HINT);
  });
}
