// The object behind a velzo_j2k_enc_ctx_cfg: a passive description of the context to create.
#pragma once

#include "common/handle.h"
#include "common/memory/static_array.h"
#include "engine/preprocessor.h"

namespace velzo::j2k::enc::api {

inline constexpr size_t kMaxCpuEntries = 8;
inline constexpr size_t kMaxDeviceEntries = 256;
inline constexpr int32_t kMaxCpuThreads = 64;

struct CpuEntry {
  int32_t threadCount = VELZO_J2K_ENC_THREADS_DEFAULT;
  uint32_t imageLimit = 0;
};

// A memory limit of 0 asks for a default share, which the creation of a context writes back.
struct CudaEntry {
  int32_t device = 0;
  uint64_t memoryLimit = 0;
  uint32_t tileLimit = 0;
};

// Names either the caller's OpenCL context or a platform.
struct OpenClEntry {
  velzo_j2k_enc_cl_context context = nullptr;
  velzo_j2k_enc_cl_platform_id platform = nullptr;
  velzo_j2k_enc_cl_device_id device = nullptr;
  uint64_t memoryLimit = 0;
  uint32_t tileLimit = 0;
};

struct ContextConfig {
  explicit ContextConfig(velzo_j2k_enc_ctx_cfg*) {}

  size_t entryCount() const { return cpus.size() + cudaDevices.size() + openClDevices.size(); }

  HostAllocatorCallbacks allocator;
  StaticArray<CpuEntry, kMaxCpuEntries> cpus{"CPU encoders"};
  StaticArray<CudaEntry, kMaxDeviceEntries> cudaDevices{"CUDA devices"};
  StaticArray<OpenClEntry, kMaxDeviceEntries> openClDevices{"OpenCL devices"};
  uint32_t imageLimit = 0;
  velzo_j2k_enc_encoded_img_callback encodedImageCallback = nullptr;
  bool preserveOrder = true;
  CudaPreprocessorCallbacks cudaPreprocessor;
  OpenClPreprocessorCallbacks openClPreprocessor;
};

}  // namespace velzo::j2k::enc::api

struct velzo_j2k_enc_ctx_cfg
    : velzo::common::Handle<velzo_j2k_enc_ctx_cfg, velzo::j2k::enc::api::ContextConfig,
                            velzo::common::handleKind("velzoecc")> {
  static constexpr const char* kTypeName = "struct velzo_j2k_enc_ctx_cfg";
  using Handle::Handle;
};
