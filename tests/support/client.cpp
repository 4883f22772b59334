/*
 * Turns the calls of the C interface into owned handles and exceptions, and a Recipe into a
 * configuration. An encoding passes from createConfig through submit, which queues the image, to
 * codestreamOf, which waits and copies the result. Codes go through check, which throws a Failure,
 * except in the deleters, where a failure is recorded with the test framework. encodeRaisingLimits
 * repeats the whole path with larger limits until the image can be encoded.
 */
#include "tests/support/client.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/codestream_check.h"

namespace velzo::test {
namespace {

// Struct appears only in the result, so callers must name it, while the other types are deduced.
// The C function takes the address for the new handle as its last argument. If it fails, check
// throws before there is an Owner, and nothing is destroyed.
template <class Struct, class Create, class... Arguments>
Owner<Struct> create(Create function, Arguments... arguments) {
  Struct* handle = nullptr;
  check(function(arguments..., &handle));
  return Owner<Struct>(handle);
}

// Records the failure instead of throwing, because deleters run in destructors, where an escaping
// exception would end the program.
void expectDestroyed(int code) { EXPECT_EQ(code, 0) << velzo_j2k_enc_get_last_error(); }

void setStructure(velzo_j2k_enc_cfg* config, const Recipe& recipe) {
  check(velzo_j2k_enc_cfg_set_progression(config, recipe.progression));
  for (const auto& [c0, c1, r0, r1, l1, order] : recipe.progressionChanges) {
    check(velzo_j2k_enc_cfg_add_progression_change(config, c0, c1, r0, r1, l1, order));
  }
  for (const auto& [c0, c1, r0, r1, l0, l1] : recipe.tileParts) {
    check(velzo_j2k_enc_cfg_add_tile_part(config, c0, c1, r0, r1, l0, l1));
  }
  for (const auto& [bytes, components, resolutions, layer] : recipe.limits) {
    // The optional is tested, not its value, so a limit given for layer 0 goes to the layer setter
    // too. The 1 is what makes such a limit include the headers.
    check(layer ? velzo_j2k_enc_cfg_set_layer_rate_limit(config, *layer, components, resolutions, 1,
                                                         bytes)
                : velzo_j2k_enc_cfg_set_rate_limit(config, components, resolutions, bytes));
  }
  check(velzo_j2k_enc_cfg_set_sop(config, recipe.sop));
  check(velzo_j2k_enc_cfg_set_eph(config, recipe.eph));
  check(velzo_j2k_enc_cfg_set_tlm(config, recipe.tlm));
}

std::ostream& operator<<(std::ostream& stream, Extent extent) {
  return stream << extent.width << "x" << extent.height;
}

}  // namespace

// The message is that of the thread's last error, so a code must be checked before the same thread
// makes another call that could fail.
void check(int code) {
  if (code != VELZO_J2K_ENC_SUCCESS) throw Failure(code, velzo_j2k_enc_get_last_error());
}

void HandleDeleter::operator()(velzo_j2k_enc_ctx_cfg* contextConfig) const {
  expectDestroyed(velzo_j2k_enc_ctx_cfg_destroy(contextConfig));
}

void HandleDeleter::operator()(velzo_j2k_enc_ctx* context) const {
  expectDestroyed(velzo_j2k_enc_ctx_destroy(context));
}

void HandleDeleter::operator()(velzo_j2k_enc_cfg* config) const {
  expectDestroyed(velzo_j2k_enc_cfg_destroy(config));
}

// An image that is still being encoded cannot be destroyed, so it is waited for.
void HandleDeleter::operator()(velzo_j2k_enc_img* image) const {
  if (velzo_j2k_enc_img_destroy(image) == VELZO_J2K_ENC_SUCCESS) return;
  int status = 0;
  // The 1 makes the call wait. Its own result is ignored, since the second attempt to destroy the
  // image decides whether the test fails.
  velzo_j2k_enc_img_get_status(image, 1, &status);
  expectDestroyed(velzo_j2k_enc_img_destroy(image));
}

std::ostream& operator<<(std::ostream& stream, const Recipe& recipe) {
  stream << recipe.layout.width << "x" << recipe.layout.height << " layout " << recipe.layout.type;
  for (const auto& format : recipe.layout.formats) {
    stream << " [" << (format.is_signed ? "s" : "u") << format.bit_depth << "<<" << format.bit_shift
           << " in type " << format.data_type << " at " << format.offset << " by "
           << format.stride_x << "," << format.stride_y << " sampled "
           << Extent{format.sampling_factor_x, format.sampling_factor_y} << "]";
  }
  stream << " lossless " << recipe.lossless << " mct " << recipe.mct << " resolutions "
         << recipe.resolutions << " tile " << recipe.tile << " precinct " << recipe.precinct
         << " code-block " << recipe.codeblock << " quantization " << recipe.quantization
         << " guard bits " << recipe.guardBits << " signalled depth " << recipe.signalledBitDepth
         << " sop/eph/tlm " << recipe.sop << recipe.eph << recipe.tlm << " fast " << recipe.fastMode
         << " progression " << recipe.progression;
  for (const auto& [c0, c1, r0, r1, l1, order] : recipe.progressionChanges) {
    stream << " change(c" << c0 << "-" << c1 << " r" << r0 << "-" << r1 << " l-" << l1 << " order "
           << order << ")";
  }
  for (const auto& [c0, c1, r0, r1, l0, l1] : recipe.tileParts) {
    stream << " tile-part(c" << c0 << "-" << c1 << " r" << r0 << "-" << r1 << " l" << l0 << "-"
           << l1 << ")";
  }
  // A limit without a layer is printed as layer 0, just like one that was given for layer 0.
  for (const auto& [bytes, components, resolutions, layer] : recipe.limits) {
    stream << " limit(" << bytes << " masks " << components << "," << resolutions << " layer "
           << layer.value_or(0) << ")";
  }
  return stream;
}

ContextConfigHandle createContextConfig() {
  return create<velzo_j2k_enc_ctx_cfg>(velzo_j2k_enc_ctx_cfg_create);
}

ContextHandle createContext(velzo_j2k_enc_ctx_cfg* contextConfig) {
  return create<velzo_j2k_enc_ctx>(velzo_j2k_enc_ctx_create, contextConfig);
}

// The context configuration is destroyed on return, while the context made from it lives on.
ContextHandle createCpuContext(int threads) {
  const ContextConfigHandle contextConfig = createContextConfig();
  check(velzo_j2k_enc_ctx_cfg_add_cpu_threads(contextConfig, threads));
  return createContext(contextConfig);
}

// Stops at the first setter that fails. The exception then destroys the half-filled configuration
// through its owner.
ConfigHandle createConfig(velzo_j2k_enc_ctx* context, const Recipe& recipe) {
  ConfigHandle config = create<velzo_j2k_enc_cfg>(velzo_j2k_enc_cfg_create, context);
  setLayout(config, recipe.layout);
  check(velzo_j2k_enc_cfg_set_lossless(config, recipe.lossless));
  check(velzo_j2k_enc_cfg_set_mct(config, recipe.mct));
  check(velzo_j2k_enc_cfg_set_resolutions(config, recipe.resolutions));
  check(velzo_j2k_enc_cfg_set_tile_size(config, recipe.tile.width, recipe.tile.height));
  check(velzo_j2k_enc_cfg_set_precinct_size(config, recipe.precinct.width, recipe.precinct.height));
  check(velzo_j2k_enc_cfg_set_codeblock_size(config, recipe.codeblock.width,
                                             recipe.codeblock.height));
  check(velzo_j2k_enc_cfg_set_quantization(config, recipe.quantization));
  check(velzo_j2k_enc_cfg_set_guard_bits(config, recipe.guardBits));
  check(velzo_j2k_enc_cfg_set_bit_depth(config, recipe.signalledBitDepth));
  check(velzo_j2k_enc_cfg_set_fast_mode(config, recipe.fastMode));
  setStructure(config, recipe);
  return config;
}

void setLayout(velzo_j2k_enc_cfg* config, const Layout& layout) {
  check(velzo_j2k_enc_cfg_set_size(config, layout.width, layout.height));
  // Type 0 means that the layout describes its components one by one in formats.
  check(layout.type ? velzo_j2k_enc_cfg_set_samples_format_type(config, layout.type)
                    : velzo_j2k_enc_cfg_set_samples_format(config, layout.formats.data(),
                                                           std::ssize(layout.formats)));
}

ImageHandle createImage(velzo_j2k_enc_ctx* context) {
  return create<velzo_j2k_enc_img>(velzo_j2k_enc_img_create, context);
}

// The image is returned while it may still be encoding. If a call here throws, the owner destroys
// the image.
ImageHandle submit(velzo_j2k_enc_ctx* context, velzo_j2k_enc_cfg* config, const Bytes& samples) {
  ImageHandle image = createImage(context);
  check(velzo_j2k_enc_img_set_samples(image, samples.data(), samples.size(), nullptr));
  check(velzo_j2k_enc_img_encode(image, config));
  return image;
}

Bytes codestreamOf(velzo_j2k_enc_img* image) {
  int status = 0;
  check(velzo_j2k_enc_img_get_status(image, 1, &status));
  // The failure of an image is not the thread's last error, so the message is taken from the
  // image, and its status becomes the code of the Failure.
  if (status != VELZO_J2K_ENC_IMG_STATUS_DONE) {
    const char* message = nullptr;
    check(velzo_j2k_enc_img_get_error(image, &message));
    throw Failure(status, message);
  }
  void* data = nullptr;
  size_t size = 0;
  check(velzo_j2k_enc_img_get_cstream(image, &data, &size));
  // Returns a copy, which stays valid when the caller destroys the image.
  return {static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size};
}

Bytes encode(velzo_j2k_enc_ctx* context, velzo_j2k_enc_cfg* config, const Bytes& samples) {
  // The temporary image lives until the end of the full expression, thus until codestreamOf has
  // waited for it and copied the bytes.
  return codestreamOf(submit(context, config, samples));
}

Bytes encode(velzo_j2k_enc_ctx* context, const Recipe& recipe, const Bytes& samples) {
  // The temporary configuration likewise outlives the encoding, as the inner call returns only
  // when the image is done.
  return encode(context, createConfig(context, recipe), samples);
}

// Changes the recipe, so that the caller's limits afterwards are those that were kept. The result
// lists only limits that a failure named, not those raised along with them, and an index can
// appear more than once.
RaisedLimits encodeRaisingLimits(velzo_j2k_enc_ctx* context, Recipe& recipe, const Bytes& samples) {
  std::vector<UnkeptLimit> raised;
  for (;;) {
    try {
      return {encode(context, recipe, samples), raised};
    } catch (const Failure& failure) {
      const std::optional<UnkeptLimit> unkept = unkeptLimitOf(recipe.limits, failure);
      // Failures with any other cause go on to the caller unchanged.
      if (!unkept) throw;
      RateLimit& limit = recipe.limits[unkept->index];
      // Each retry must raise a limit, or the same failure would repeat forever.
      if (unkept->least <= limit.bytes) {
        throw std::runtime_error("The least is no more than the limit: " +
                                 std::string(failure.what()));
      }
      for (RateLimit& later : recipe.limits) {
        // Layer limits are cumulative, so a later layer needs at least as much. If layer 0 has 100
        // bytes, layer 1 has 150 and the least for layer 0 is 200, both become 200. An absent
        // layer compares less than any given one, so limits without a layer stay as they are.
        if (limit.layer && later.layer > limit.layer) {
          later.bytes = std::max(later.bytes, unkept->least);
        }
      }
      limit.bytes = unkept->least;
      raised.push_back(*unkept);
    }
  }
}

}  // namespace velzo::test
