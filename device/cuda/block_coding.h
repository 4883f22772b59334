// The stages from coefficients to compacted codewords, rate control aside. They are constructed
// with their device current, and may be destroyed on any thread.
#pragma once

#include <memory>
#include <span>

#include "device/cuda/modules/entry_points.h"
#include "device/stages.h"

namespace velzo::j2k::enc::device::CUDA {

// A table in device memory. It is there once the default stream has been synchronized.
class DeviceTable {
 public:
  DeviceTable(const char* name, std::span<const std::byte> content);

  template <class T>
  const T* as() const {
    return static_cast<const T*>(memory_.get());
  }

 private:
  struct Freer {
    const char* name;

    void operator()(void* memory) const noexcept;
  };

  std::unique_ptr<void, Freer> memory_;
};

// How a kernel's on-chip memory is divided on one device, until this is destroyed.
class CachePreference {
 public:
  CachePreference(int32_t device, const void* kernel) : device_(device), kernel_(kernel) {}
  CachePreference(const CachePreference&) = delete;
  CachePreference& operator=(const CachePreference&) = delete;
  ~CachePreference();

  cudaError_t set(cudaFuncCache preference) { return cudaFuncSetCacheConfig(kernel_, preference); }

 private:
  int32_t device_;
  const void* kernel_;
};

class CUDAEncoderDistortionEstimation final : public DeviceEncoderDistortionEstimation {
 public:
  void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) override;
};

class CUDAEncoderContextModeler final : public DeviceEncoderContextModeler {
 public:
  CUDAEncoderContextModeler();

  // Fails for a code-block size that has none.
  static const ContextModelerKernel& kernelFor(Size size);

  void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) override;

 private:
  DeviceTable signCoding_;
  DeviceTable llZeroCoding_;
  DeviceTable hlZeroCoding_;
  DeviceTable hhZeroCoding_;
  CUDACodingLUTs addresses_;
  DeviceTable codingLUTs_;

  Size size_;
  const ContextModelerKernel* kernel_ = nullptr;  // For that size.
};

class CUDAEncoderMQCoder final : public DeviceEncoderMQCoder {
 public:
  explicit CUDAEncoderMQCoder(int32_t device);

  void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) override;

 private:
  CachePreference cache_;
};

class CUDAEncoderNonConvexTruncationPointsRemoval final
    : public DeviceEncoderNonConvexTruncationPointsRemoval {
 public:
  void run(const CodeblockRange&, const BufferTable&, DeviceTaskQueue&) override;
};

class CUDAEncoderCompactor final : public DeviceEncoderCompactor {
 public:
  explicit CUDAEncoderCompactor(int32_t device);

  void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) override;

 private:
  std::array<CachePreference, 2> caches_;
};

}  // namespace velzo::j2k::enc::device::CUDA
