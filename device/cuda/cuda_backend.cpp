#include "device/cuda/cuda_backend.h"

#include "common/immortal.h"
#include "device/cuda/compute_capability.h"
#include "device/cuda/cuda_error.h"
#include "device/cuda/device_scope.h"
#include "device/cuda/encoder_object_factory.h"
#include "device/cuda/pinned_memory.h"
#include "device/device_encoder.h"

namespace velzo::j2k::enc::device::CUDA {
namespace {

// An integrated device shares its memory with the host.
uint64_t usableBy(const cudaDeviceProp& properties, uint64_t bytes) {
  return properties.integrated ? bytes / 2 : bytes;
}

}  // namespace

bool isBuiltIn() { return true; }

uint64_t getCudaMemoryBudget(int32_t device) {
  size_t available = 0;
  size_t total = 0;
  DeviceScope scope(device);
  checkCuda(cudaMemGetInfo(&available, &total), "Cannot get info about memory of device #", device,
            ".");
  scope.restore();
  return usableBy(obtainDeviceProperties(device), threeQuarters(total));
}

Owned<Encoder> createCudaEncoder(const EncoderEnvironment& environment,
                                 const CudaEncoderOptions& options) {
  auto factory =
      makeOwned<CUDAEncoderObjectFactory>(environment.allocator, environment.allocator, options);
  const cudaDeviceProp& properties = factory->getDeviceProperties();
  const DeviceEncoder::Options limits = {
      .memoryLimit = std::min(usableBy(properties, options.budget), options.memoryLimit),
      .coreCount =
          coresPerSm({properties.major, properties.minor}) * properties.multiProcessorCount,
      .tileLimit = options.tileLimit};
  auto encoder =
      makeOwned<DeviceEncoder>(environment.allocator, environment, std::move(factory), limits);
  encoder->logger().info("Created CUDA encoder (device: #", options.device, " ", properties.name,
                         ", memory-limit: ", limits.memoryLimit, ", tile-limit: ", limits.tileLimit,
                         ").");
  return encoder;
}

HostAllocatorImpl& pinnedAllocator() { return immortal<CudaHostAllocatorImpl>(); }

// The host can read managed memory, so it is staged like any other of its own.
MemoryLocation locate(const void* pointer) noexcept {
  cudaPointerAttributes attributes = {};
  if (cudaPointerGetAttributes(&attributes, pointer) != cudaSuccess) return {};
  if (attributes.type == cudaMemoryTypeDevice) return {MemoryKind::CudaDevice, attributes.device};
  return {attributes.type == cudaMemoryTypeHost ? MemoryKind::CudaPinned : MemoryKind::Host};
}

}  // namespace velzo::j2k::enc::device::CUDA
