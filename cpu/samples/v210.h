// The packed 4:2:2 layout v210: six pixels of 10-bit samples in four little-endian words.
#pragma once

#include <span>

#include "config/settings_data.h"
#include "cpu/rows.h"

namespace velzo::j2k::enc::cpu {

struct V210Component {
  Rows destination;
  uint32_t width = 0;
  uint32_t upshift = 0;
};

// Unpacks Y, Cb and Cr from rows that lie `pitch` bytes apart. Reads whole groups of six pixels.
void parseV210(const void* source, size_t pitch, uint32_t rowCount, bool reversible,
               std::span<const V210Component, kJointComponents> components);

}  // namespace velzo::j2k::enc::cpu
