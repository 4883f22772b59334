// Where an image's samples come from, and what the settings require of them.
#pragma once

#include "config/common_settings.h"
#include "engine/image_pools.h"

namespace velzo::j2k::enc::common {

struct InputSamples {
  const uint8_t* data = nullptr;  // The memory object itself, for OpenCL device memory.
  uint64_t size = 0;
  MemoryKind kind = MemoryKind::None;

  bool onDevice() const { return !includes(kind, MemoryKind::Host); }
};

// One past the last byte that the formats address; the largest value if that overflows.
uint64_t requiredInputSize(const CommonSettings& settings);

// Refuses samples that do not cover every position that the formats address.
void checkInputSize(const CommonSettings& settings, const InputSamples& samples);
void checkInputAlignment(const CommonSettings& settings, const InputSamples& samples);

// Not synchronised: its image sees to that.
class InputBuffer {
 public:
  class DataAcquireCallback {
   public:
    virtual InputSamples acquireSamples() = 0;

   protected:
    ~DataAcquireCallback() = default;
  };

  class DataReleaseCallback {
   public:
    virtual void releaseSamples(const InputSamples& samples) = 0;

   protected:
    ~DataReleaseCallback() = default;
  };

  // Each of the three replaces the source and the release callback. The pool's memory has none.
  void setSamples(const InputSamples& samples, DataReleaseCallback& release);
  void setCallback(DataAcquireCallback& acquire, DataReleaseCallback& release);
  uint8_t* allocateFromPool(ImagePools& pools, size_t size);

  // Without data until a callback has supplied it, and again after `release`.
  const InputSamples& samples() const { return samples_; }

  void acquire();
  // Hands the samples back to their owner, the first time only.
  void release();

 private:
  InputSamples samples_;
  DataAcquireCallback* acquireCallback_ = nullptr;
  DataReleaseCallback* releaseCallback_ = nullptr;
  Pool<PinnableHostBuffer>::Lease pooled_;
};

}  // namespace velzo::j2k::enc::common
