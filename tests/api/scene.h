// What the engine's tests share: a small picture, contexts of every kind, and checks of refusals.
#pragma once

#include <gmock/gmock.h>

#include <functional>

#include "tests/support/client.h"

namespace velzo::test {

inline constexpr int kLent = VELZO_J2K_ENC_THREADS_LENT;

inline Recipe smallRecipe() {
  return {.layout = Layout::predefined(VELZO_J2K_ENC_444_U12_LSB16LE_P012, 40, 24),
          .lossless = true,
          .resolutions = 3};
}

// A picture and the codestream that a plain encoding gives for it.
struct Scene {
  explicit Scene(Recipe settings = smallRecipe(), Content content = Content::Natural)
      : recipe(std::move(settings)),
        picture(draw(recipe.layout, content)),
        samples(pack(picture, recipe.layout)),
        codestream(encode(createCpuContext(1), recipe, samples)) {}

  Recipe recipe;
  Picture picture;
  Bytes samples;
  Bytes codestream;
};

struct ContextOptions {
  std::vector<int> threads = {2};  // One CPU encoder for each.
  uint32_t encoderImageLimit = 0;  // Each encoder's; 0 gives the default.
  int imageLimit = 0;
  velzo_j2k_enc_encoded_img_callback callback = nullptr;
  bool preserveOrder = true;
};

inline ContextConfigHandle describe(const ContextOptions& options) {
  ContextConfigHandle config = createContextConfig();
  for (int threads : options.threads) {
    check(velzo_j2k_enc_ctx_cfg_add_cpu(config, threads, 0, options.encoderImageLimit));
  }
  check(velzo_j2k_enc_ctx_cfg_set_img_limit(config, options.imageLimit));
  check(velzo_j2k_enc_ctx_cfg_set_encoded_img_callback(config, options.callback,
                                                       options.preserveOrder));
  return config;
}

// Its images make progress only while a thread is lent to it.
inline ContextHandle createThreadlessContext() {
  return createContext(describe({.threads = {VELZO_J2K_ENC_THREADS_LENT}}));
}

// Keeps a value in an image's custom data, for its callbacks.
template <class T>
void attach(velzo_j2k_enc_img* image, T value) {
  void* data = nullptr;
  check(velzo_j2k_enc_img_allocate_custom_data(image, sizeof value, &data));
  *static_cast<T*>(data) = value;
}

template <class T>
T attached(velzo_j2k_enc_img* image) {
  void* data = nullptr;
  check(velzo_j2k_enc_img_get_custom_data(image, &data, nullptr));
  return *static_cast<T*>(data);
}

// Matches the result of a call, and the last error that it left.
MATCHER_P2(isRefusal, code, message, "") {
  const std::string text = arg ? velzo_j2k_enc_get_last_error() : "";
  *result_listener << "with the message \"" << text << '"';
  return arg == code && testing::Value(text, message);
}

// Waits for an image, and matches its error.
MATCHER_P2(hasFailedWith, code, message, "") {
  int status = 0;
  const char* text = "";
  check(velzo_j2k_enc_img_get_status(arg, 1, &status));
  if (status != 0) check(velzo_j2k_enc_img_get_error(arg, &text));
  *result_listener << "with status " << status << " and the message \"" << text << '"';
  return status == code && testing::Value(std::string(text), message);
}

inline constexpr int kInvalidState = VELZO_J2K_ENC_ERROR_INVALID_STATE;
inline constexpr int kInvalidArgument = VELZO_J2K_ENC_ERROR_INVALID_ARGUMENT;
inline constexpr int kUnsupported = VELZO_J2K_ENC_ERROR_UNSUPPORTED;
inline constexpr int kOutOfMemory = VELZO_J2K_ENC_ERROR_OUT_OF_MEMORY;

}  // namespace velzo::test
