// The version record that the library hands out.
#pragma once

#include "velzo_j2k_enc.h"

namespace velzo::j2k::enc::api {

const velzo_j2k_enc_version& versionInfo();

}  // namespace velzo::j2k::enc::api
