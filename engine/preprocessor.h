// The caller's device preprocessors.
#pragma once

#include "common/namespaces.h"
#include "velzo_j2k_enc.h"

namespace velzo::j2k::enc::common {

// One is configured exactly when `run` is set; the other two may be null even then.
template <class Init, class Run>
struct PreprocessorCallbacks {
  Init init = nullptr;
  velzo_j2k_enc_preprocessor_release_callback release = nullptr;
  Run run = nullptr;
};

using CudaPreprocessorCallbacks =
    PreprocessorCallbacks<velzo_j2k_enc_preprocessor_init_cuda_callback,
                          velzo_j2k_enc_preprocessor_run_cuda_callback>;
using OpenClPreprocessorCallbacks =
    PreprocessorCallbacks<velzo_j2k_enc_preprocessor_init_opencl_callback,
                          velzo_j2k_enc_preprocessor_run_opencl_callback>;

}  // namespace velzo::j2k::enc::common
