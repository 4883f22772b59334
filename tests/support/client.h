// The C interface as a C++ host would wrap it: owners for the handles, exceptions for the codes.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/pictures.h"

namespace velzo::test {

struct Failure : std::runtime_error {
  Failure(int status, const char* message)
      : std::runtime_error(message ? message : "no message"), code(status) {}

  int code;
};

// Throws the calling thread's last error unless the call succeeded.
void check(int code);

struct HandleDeleter {
  void operator()(velzo_j2k_enc_ctx_cfg* contextConfig) const;
  void operator()(velzo_j2k_enc_ctx* context) const;
  void operator()(velzo_j2k_enc_cfg* config) const;
  void operator()(velzo_j2k_enc_img* image) const;
};

// Passes for the raw handle in calls. A failed destruction fails the test.
template <class Struct>
struct Owner : std::unique_ptr<Struct, HandleDeleter> {
  using std::unique_ptr<Struct, HandleDeleter>::unique_ptr;
  operator Struct*() const { return this->get(); }
};

using ContextConfigHandle = Owner<velzo_j2k_enc_ctx_cfg>;
using ContextHandle = Owner<velzo_j2k_enc_ctx>;
using ConfigHandle = Owner<velzo_j2k_enc_cfg>;
using ImageHandle = Owner<velzo_j2k_enc_img>;

struct RateLimit {
  uint64_t bytes = 0;
  uint32_t componentMask = VELZO_J2K_ENC_COMP_MASK_ALL;
  uint32_t resolutionMask = VELZO_J2K_ENC_RES_MASK_ALL;
  std::optional<uint32_t> layer;  // Given, it is set as a layer's limit, headers included.
};

// The largest ends of a progression change or a tile-part.
inline constexpr int kAllComponents = 16384;
inline constexpr int kAllResolutions = 11;
inline constexpr int kAllLayers = 65535;

struct ProgressionChange {
  int componentBegin, componentEnd, resolutionBegin, resolutionEnd, layerEnd, progression;
};

struct TilePart {
  int componentBegin, componentEnd, resolutionBegin, resolutionEnd, layerBegin, layerEnd;
};

struct Extent {
  int width, height;
};

// The settings of a custom configuration, with the library's defaults.
struct Recipe {
  Layout layout;
  bool lossless = false;
  bool mct = false;
  int resolutions = 5;
  Extent tile{0, 0};
  Extent precinct{256, 256};
  Extent codeblock{32, 32};
  float quantization = 1;
  int guardBits = 2;
  int signalledBitDepth = 0;
  int progression = VELZO_J2K_ENC_PROGRESSION_LRCP;
  std::vector<ProgressionChange> progressionChanges;
  std::vector<TilePart> tileParts;
  std::vector<RateLimit> limits;
  bool sop = false;
  bool eph = false;
  bool tlm = false;
  bool fastMode = false;
};

std::ostream& operator<<(std::ostream& stream, const Recipe& recipe);

ContextConfigHandle createContextConfig();
ContextHandle createContext(velzo_j2k_enc_ctx_cfg* contextConfig);
ContextHandle createCpuContext(int threads = 2);

ConfigHandle createConfig(velzo_j2k_enc_ctx* context, const Recipe& recipe);
// Only the size and the samples format: for configurations of the standard profiles.
void setLayout(velzo_j2k_enc_cfg* config, const Layout& layout);

ImageHandle createImage(velzo_j2k_enc_ctx* context);
// Queues an image. The samples must outlive its encoding.
ImageHandle submit(velzo_j2k_enc_ctx* context, velzo_j2k_enc_cfg* config, const Bytes& samples);
// Waits for the image, and throws its error if it fails.
Bytes codestreamOf(velzo_j2k_enc_img* image);

Bytes encode(velzo_j2k_enc_ctx* context, velzo_j2k_enc_cfg* config, const Bytes& samples);
Bytes encode(velzo_j2k_enc_ctx* context, const Recipe& recipe, const Bytes& samples);

// An image with a limit that even packets carrying nothing would exceed fails with
// VELZO_J2K_ENC_ERROR_UNSUPPORTED, naming the limit and the least it would take (unkeptLimitOf).
struct UnkeptLimit {
  size_t index = 0;  // In the recipe.
  uint64_t least = 0;
};

struct RaisedLimits {
  Bytes codestream;
  std::vector<UnkeptLimit> raised;
};
// Encodes the image, each time it fails raising the limit that it names to the least it would take,
// and the limits of later layers with it. Throws if the least is no more than the limit.
RaisedLimits encodeRaisingLimits(velzo_j2k_enc_ctx* context, Recipe& recipe, const Bytes& samples);

}  // namespace velzo::test
