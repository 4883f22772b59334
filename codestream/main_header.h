// The main header of a codestream (T.800 A.4 to A.9). All tiles share its coding parameters.
#pragma once

#include "config/common_settings.h"

namespace velzo::j2k::enc::common {

class CodestreamWriter;

// Must be the first thing written. With TLM, field k of the writer is then the length of the k-th
// tile-part.
void writeMainHeader(CodestreamWriter& writer, const CommonSettings& settings);

// Every byte outside the packets: the main header, all tile-part headers and EOC.
uint64_t computeMainHeaderSize(const CommonSettings& settings);

}  // namespace velzo::j2k::enc::common
