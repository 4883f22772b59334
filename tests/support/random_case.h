// Seeded random images and settings, all of which the library must encode.
#pragma once

#include "tests/support/client.h"

namespace velzo::test {

struct RandomCase {
  Recipe recipe;
  Picture picture;
  Bytes samples;
};

struct RandomCaseOptions {
  uint32_t maxSide = 200;
  // If given, the only code-block sizes that are drawn.
  std::span<const Extent> codeblockSizes;
};

// The same seed gives the same case on every machine. Fast mode is never drawn.
RandomCase drawCase(uint32_t seed, const RandomCaseOptions& options = {});

// A narrow tile can hold no sample of any sub-sampled component (T.800 B-12). The library refuses
// such a tiling, since decoders cannot read the codestream.
bool hasTileWithoutSamples(const Recipe& recipe);

}  // namespace velzo::test
