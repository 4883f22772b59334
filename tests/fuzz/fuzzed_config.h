// A configuration set by the fuzzer, and what its codestreams must then be like.
#pragma once

#include "tests/fuzz/choices.h"
#include "tests/support/client.h"

namespace velzo::test {

// Aborts unless the call succeeded or failed with a known code and a message.
bool succeeded(int code);

// What the accepted calls amount to.
struct Expectation {
  Layout layout() const;
  // With strides of 0 a few bytes are a valid image of any size, which would take hours. Thousands
  // of tiny precincts take the decoder seconds.
  bool tooMuchWork() const;
  // Throws if the codestream is wrong.
  void verify(const Bytes& samples, const Bytes& codestream) const;

  Layout given;
  int precinctArea = 256 * 256;
  bool lossless = false;
  int signalledBitDepth = 0;
  int progressionChanges = 0;
  // With the colour transform, the decoder gives up if a component's first packet has no samples.
  bool mayBeginAboveLowestResolution = false;
  bool ownCapabilities = false;
  bool unknownLimits = false;  // A profile's, or those of layers.
  std::vector<RateLimit> limits;
};

class FuzzedConfig {
 public:
  FuzzedConfig(velzo_j2k_enc_ctx* context, Choices& choices);
  FuzzedConfig(const FuzzedConfig&) = delete;
  FuzzedConfig& operator=(const FuzzedConfig&) = delete;
  ~FuzzedConfig() { succeeded(velzo_j2k_enc_cfg_destroy(handle_)); }

  // Calls one setter.
  void change();

  // Null if the creation failed, which makes every further call a misuse.
  velzo_j2k_enc_cfg* handle() const { return handle_; }
  const Expectation& expectation() const { return expected_; }

 private:
  void create(velzo_j2k_enc_ctx* context);
  void setSize();
  void setLayout();
  void setFormats();
  void setCoding();
  void setStructure();
  void setLimit();

  Choices& in_;
  velzo_j2k_enc_cfg* handle_ = nullptr;
  Expectation expected_;
};

}  // namespace velzo::test
