// A configuration handle without a context, whose snapshot a test can look into.
#pragma once

#include <gmock/gmock.h>

#include "config/encoder_config.h"
#include "tests/config/calls.h"
#include "tests/support/settings.h"

namespace velzo::test {

using j2k::enc::api::ConfigOwner;

class TestConfig {
 public:
  explicit TestConfig(const ProfileDescriptor& profile = {}, const ConfigOwner& owner = {})
      : handle_(makeOwned<velzo_j2k_enc_cfg>(owner.allocator, owner, profile)) {}

  // Complete enough to be valid.
  TestConfig(int width, int height, int layout, const ProfileDescriptor& profile = {})
      : TestConfig(profile) {
    expectCalls({velzo_j2k_enc_cfg_set_size(*this, width, height),
                 velzo_j2k_enc_cfg_set_samples_format_type(*this, layout)});
  }

  operator velzo_j2k_enc_cfg*() const { return handle_.get(); }

  PreparedSettings snapshot() const { return handle_->object().getPreparedSettings(); }
  // Valid until the next change.
  const EncoderSettingsData& data() const { return snapshot()->data(); }

 private:
  Owned<velzo_j2k_enc_cfg> handle_;
};

// Components of one depth, each with its horizontal sampling factor.
inline int setFormats(velzo_j2k_enc_cfg* cfg, const std::vector<int>& factorsX, int bitDepth = 8,
                      int factorY = 1) {
  std::vector<velzo_j2k_enc_comp_format> formats;
  for (int factorX : factorsX) {
    formats.push_back(
        {VELZO_J2K_ENC_DATA_TYPE_32BIT_LE, 0, 1, 0, bitDepth, 0, 0, factorX, factorY});
  }
  return CFG(set_samples_format, formats.data(), static_cast<int>(formats.size()));
}

// The snapshot's lists as rows of numbers.
using Rows = std::vector<std::vector<uint64_t>>;

template <class List, class... Fields>
Rows rowsOf(const List& list, Fields... fields) {
  Rows rows;
  for (const auto& entry : list) rows.push_back({static_cast<uint64_t>(entry.*fields)...});
  return rows;
}

// Component mask, resolution mask, bytes, level, enclosing index.
inline Rows rateRows(const TestConfig& cfg) {
  using Volume = RateControlVolume;
  return rowsOf(cfg.data().rateControlVolumes, &Volume::componentMask, &Volume::resolutionMask,
                &Volume::rateBytes, &Volume::level, &Volume::enclosingIndex);
}

inline constexpr uint64_t kOutermost = kNoEnclosingVolume;
inline constexpr int kRgb = VELZO_J2K_ENC_444_U8_P012;

}  // namespace velzo::test
