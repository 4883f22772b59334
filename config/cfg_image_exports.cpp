// The C interface to a configuration's image, tiles, samples and coding parameters.
#include "common/api_call.h"
#include "config/encoder_config.h"
#include "config/encoder_settings.h"

using namespace velzo::common;
using namespace velzo::j2k::enc::common;

namespace {

constexpr int kMaxBitDepth = 32;
constexpr int kMaxGuardBits = 7;

Size toSize(int x, int y) { return {static_cast<uint32_t>(x), static_cast<uint32_t>(y)}; }

Rect checkImageSize(int img_size_x, int img_size_y) {
  CHECK_RANGE(img_size_x, 1, INT32_MAX);
  CHECK_RANGE(img_size_y, 1, INT32_MAX);
  const Size size = toSize(img_size_x, img_size_y);
  return {0, 0, size.width, size.height};
}

Size checkTileSize(int tile_size_x, int tile_size_y) {
  CHECK_RANGE(tile_size_x, 0, INT32_MAX);
  CHECK_RANGE(tile_size_y, 0, INT32_MAX);
  if ((tile_size_x == 0) != (tile_size_y == 0)) {
    fail(ErrorCode::InvalidArgument,
         "To disable division into tiles use 0 for both tile_size_x and tile_size_y.");
  }
  return toSize(tile_size_x, tile_size_y);
}

void checkOrigin(const char* what, int x, int y) {
  if (x != 0 || y != 0) {
    fail(ErrorCode::InvalidArgument, what, " origin other than 0,0 is not supported yet.");
  }
}

void checkComponentFormat(const velzo_j2k_enc_comp_format& format, int index) {
  auto refuse = [index](const char* name, int value, const auto&... expected) {
    fail(ErrorCode::InvalidArgument, "Parameter '", name, "' in component format #", index,
         " has value ", value, " but value ", expected..., " was expected.");
  };
  auto checkField = [&](const char* name, int value, int low, int high) {
    if (value < low || value > high) refuse(name, value, "in range (", low, ", ", high, ")");
  };
  checkField("bit_depth", format.bit_depth, 1, kMaxBitDepth);
  checkField("bit_shift", format.bit_shift, 0, kMaxBitDepth);
  if (format.is_signed != 0 && format.is_signed != 1) {
    refuse("is_signed", format.is_signed, "0 (false) or 1 (true)");
  }
  checkField("sampling_factor_x", format.sampling_factor_x, 1, kMaxSamplingFactor);
  checkField("sampling_factor_y", format.sampling_factor_y, 1, kMaxSamplingFactor);
}

ComponentFormat toComponentFormat(const velzo_j2k_enc_comp_format& format) {
  return {.dataType = toInternalDataType(format.data_type),
          .offset = format.offset,
          .strideX = format.stride_x,
          .strideY = format.stride_y,
          .bitDepth = static_cast<uint8_t>(format.bit_depth),
          .bitShift = static_cast<uint8_t>(format.bit_shift),
          .isSigned = format.is_signed != 0,
          .samplingFactorX = static_cast<uint8_t>(format.sampling_factor_x),
          .samplingFactorY = static_cast<uint8_t>(format.sampling_factor_y)};
}

}  // namespace

int velzo_j2k_enc_cfg_set_size(velzo_j2k_enc_cfg* cfg, int img_size_x, int img_size_y) {
  return apiCall(__func__, {cfg, img_size_x, img_size_y}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    const Rect area = checkImageSize(img_size_x, img_size_y);
    config.edit()->setImageArea(area);
  });
}

int velzo_j2k_enc_cfg_set_size_and_origin(velzo_j2k_enc_cfg* cfg, int img_size_x, int img_size_y,
                                          int img_origin_x, int img_origin_y) {
  return apiCall(__func__, {cfg, img_size_x, img_size_y, img_origin_x, img_origin_y}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    checkOrigin("Image", img_origin_x, img_origin_y);
    const Rect area = checkImageSize(img_size_x, img_size_y);
    config.edit()->setImageArea(area);
  });
}

int velzo_j2k_enc_cfg_set_tile_size(velzo_j2k_enc_cfg* cfg, int tile_size_x, int tile_size_y) {
  return apiCall(__func__, {cfg, tile_size_x, tile_size_y}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    const Size size = checkTileSize(tile_size_x, tile_size_y);
    config.edit()->setTileSize(size);
  });
}

int velzo_j2k_enc_cfg_set_tile_size_and_origin(velzo_j2k_enc_cfg* cfg, int tile_size_x,
                                               int tile_size_y, int tile_origin_x,
                                               int tile_origin_y) {
  return apiCall(__func__, {cfg, tile_size_x, tile_size_y, tile_origin_x, tile_origin_y}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    checkOrigin("Tile", tile_origin_x, tile_origin_y);
    const Size size = checkTileSize(tile_size_x, tile_size_y);
    const auto settings = config.edit();
    settings->setTileOrigin({});
    settings->setTileSize(size);
  });
}

int velzo_j2k_enc_cfg_set_samples_format_type(velzo_j2k_enc_cfg* cfg, int sample_format_type) {
  return apiCall(__func__, {cfg, sample_format_type}, [&] {
    const auto settings = CHECK_HANDLE(cfg).edit();
    settings->setSamplesFormatType(toInternalSamplesFormatType(sample_format_type));
  });
}

int velzo_j2k_enc_cfg_set_samples_format(velzo_j2k_enc_cfg* cfg,
                                         const velzo_j2k_enc_comp_format* comp_formats,
                                         int comp_count) {
  return apiCall(__func__, {cfg, comp_formats, comp_count}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    CHECK_NOT_NULL(comp_formats);
    CHECK_RANGE(comp_count, 1, kMaxComponents);
    for (int i = 0; i < comp_count; ++i) checkComponentFormat(comp_formats[i], i);

    const auto settings = config.edit();
    NamedBuffer<ComponentFormat> formats(config.allocator());
    formats.resize(comp_count);
    std::transform(comp_formats, comp_formats + comp_count, formats.begin(), toComponentFormat);
    settings->setComponentFormats(formats);
  });
}

int velzo_j2k_enc_cfg_set_lossless(velzo_j2k_enc_cfg* cfg, int lossless) {
  return apiCall(__func__, {cfg, lossless}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    const bool on = CHECK_FLAG(lossless);
    config.edit()->setLossless(on);
  });
}

int velzo_j2k_enc_cfg_set_mct(velzo_j2k_enc_cfg* cfg, int mct) {
  return apiCall(__func__, {cfg, mct}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    const bool on = CHECK_FLAG(mct);
    config.edit()->setMct(on);
  });
}

int velzo_j2k_enc_cfg_set_resolutions(velzo_j2k_enc_cfg* cfg, int res_count) {
  return apiCall(__func__, {cfg, res_count}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    CHECK_RANGE(res_count, 1, kMaxResolutions);
    config.edit()->setResolutions(static_cast<uint8_t>(res_count));
  });
}

int velzo_j2k_enc_cfg_set_bit_depth(velzo_j2k_enc_cfg* cfg, int bit_depth) {
  return apiCall(__func__, {cfg, bit_depth}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    CHECK_RANGE(bit_depth, 0, kMaxBitDepth);
    config.edit()->setSignalledBitDepth(static_cast<uint8_t>(bit_depth));
  });
}

int velzo_j2k_enc_cfg_set_guard_bits(velzo_j2k_enc_cfg* cfg, int guard_bits) {
  return apiCall(__func__, {cfg, guard_bits}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    CHECK_RANGE(guard_bits, 0, kMaxGuardBits);
    config.edit()->setGuardBits(static_cast<uint8_t>(guard_bits));
  });
}

int velzo_j2k_enc_cfg_set_precinct_size(velzo_j2k_enc_cfg* cfg, int precinct_size_x,
                                        int precinct_size_y) {
  return apiCall(__func__, {cfg, precinct_size_x, precinct_size_y}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    CHECK_RANGE(precinct_size_x, 0, kMaxPrecinctSide);
    CHECK_RANGE(precinct_size_y, 0, kMaxPrecinctSide);
    config.edit()->setPrecinctSize(toSize(precinct_size_x, precinct_size_y));
  });
}

int velzo_j2k_enc_cfg_set_codeblock_size(velzo_j2k_enc_cfg* cfg, int codeblock_size_x,
                                         int codeblock_size_y) {
  return apiCall(__func__, {cfg, codeblock_size_x, codeblock_size_y}, [&] {
    auto& config = CHECK_HANDLE(cfg);
    CHECK_RANGE(codeblock_size_x, 0, kMaxCodeblockSide);
    CHECK_RANGE(codeblock_size_y, 0, kMaxCodeblockSide);
    config.edit()->setCodeblockSize(toSize(codeblock_size_x, codeblock_size_y));
  });
}
