// All that the engine knows of OpenCL. The handle types are OpenCL's own, under the public header's
// names.
#pragma once

#include <span>

#include "engine/encoder.h"
#include "engine/preprocessor.h"

namespace velzo::j2k::enc::device::OpenCL {

inline constexpr size_t kMaxCreatedContexts = 16;

bool isPreferredClDevice(velzo_j2k_enc_cl_device_id device);
// The display name, cut to fit and terminated.
void getOpenclDeviceName(velzo_j2k_enc_cl_device_id device, std::span<char> name);
// The bytes that all encoders on the device share by default.
uint64_t getClMemoryBudget(velzo_j2k_enc_cl_context context, velzo_j2k_enc_cl_device_id device);
velzo_j2k_enc_cl_context getClMemContext(velzo_j2k_enc_cl_mem memory);

struct ClEncoderOptions {
  velzo_j2k_enc_cl_context context = nullptr;
  velzo_j2k_enc_cl_device_id device = nullptr;
  uint64_t memoryLimit = 0;
  uint32_t tileLimit = 0;
  OpenClPreprocessorCallbacks preprocessor;
  const CustomData* customData = nullptr;  // The context's.
};

// The OpenCL objects that the encoders of one context share: the OpenCL contexts made for them, and
// the command queue behind page-locked memory. It outlives those encoders and that memory.
class OpenClObjects {
 public:
  // Releases the queue, then the OpenCL contexts that it created.
  virtual ~OpenClObjects() = default;

  virtual velzo_j2k_enc_cl_context createClContext(
      velzo_j2k_enc_cl_platform_id platform,
      std::span<const velzo_j2k_enc_cl_device_id> devices) = 0;
  virtual velzo_j2k_enc_cl_context getOrCreateClContext(velzo_j2k_enc_cl_platform_id platform,
                                                        velzo_j2k_enc_cl_device_id device) = 0;

  // The first call also creates the queue. Logs the creation. The encoder is not started.
  virtual Owned<Encoder> createClEncoderForContext(const EncoderEnvironment& environment,
                                                   const ClEncoderOptions& options) = 0;

  // Usable from any thread once an encoder has been created.
  virtual HostAllocatorImpl& pinnedAllocator() = 0;
};

Owned<OpenClObjects> createOpenClObjects(const HostAllocatorCallbacks& allocator);

}  // namespace velzo::j2k::enc::device::OpenCL
