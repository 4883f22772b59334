// Builds the encoders that a context configuration asks for, and owns what they share.
#pragma once

#include "api/context_config.h"
#include "api/encoder_set.h"
#include "common/memory/host_buffer.h"
#include "cpu/image_context.h"
#include "device/opencl/opencl_backend.h"

namespace velzo::j2k::enc::api {

// Outlives its encoders and all page-locked memory.
class EncoderFactory {
 public:
  EncoderFactory(const EncoderEnvironment& environment, const CustomData& customData);

  // CPU encoders first, then CUDA, then OpenCL. Writes the default memory shares into `config`.
  void addEncoders(ContextConfig& config, EncoderSet& encoders);
  void addDefaultCpuEncoders(EncoderSet& encoders);

  // The context's allocator, with the page-locked ones of the backends in use.
  const HostAllocators& allocators() const { return allocators_; }

  // Set if the only encoder is of that kind: only then can samples lie in device memory.
  std::optional<int32_t> soleCudaDevice() const { return soleCudaDevice_; }
  velzo_j2k_enc_cl_context soleClContext() const { return soleClContext_; }

  void clearImageContexts() { imageContexts_.clear(/*strict=*/true); }

 private:
  struct CpuEncoderOptions {
    uint32_t threadCount = 0;
    uint64_t affinityMask = 0;  // 0 leaves the threads unpinned.
    uint32_t imageLimit = 0;
  };

  Owned<cpu::CpuEncoder> createCpuEncoder(const CpuEncoderOptions& options);
  void addCpuEncoders(const CpuEntry& entry, EncoderSet& encoders);
  void addCudaEncoders(ContextConfig& config, EncoderSet& encoders);
  void addOpenClEncoders(ContextConfig& config, EncoderSet& encoders);
  void budgetOpenCLDeviceMemory(std::span<OpenClEntry> entries);
  void createClContexts(std::span<const OpenClEntry> entries);
  velzo_j2k_enc_cl_context clContextOf(const OpenClEntry& entry);

  const EncoderEnvironment environment_;
  const ObjectLogger logger_;
  const CustomData& customData_;
  cpu::CpuImageContextPool imageContexts_;
  Owned<device::OpenCL::OpenClObjects> openCl_;
  HostAllocators allocators_;
  std::optional<int32_t> soleCudaDevice_;
  velzo_j2k_enc_cl_context soleClContext_ = nullptr;
};

}  // namespace velzo::j2k::enc::api
