// An independent decoder (libopenjp2, in strict mode) as a black box.
#pragma once

#include <span>

#include "tests/support/pictures.h"

namespace velzo::test {

struct DecodeOptions {
  uint32_t layers = 0;  // 0 decodes them all.
};

// Throws std::runtime_error on any error or warning of the decoder.
Picture decode(std::span<const uint8_t> codestream, DecodeOptions options = {});

}  // namespace velzo::test
