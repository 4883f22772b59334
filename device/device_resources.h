// All that an encoder keeps on its device. It is made once: no batch allocates device memory.
#pragma once

#include "common/logger.h"
#include "device/object_factory.h"
#include "device/preprocessor.h"

namespace velzo::j2k::enc::device {

// Asks for a tenth less each time the device refuses, and leaves in `memoryLimit` what it got.
DoubleBuffer allocateDeviceBuffers(DeviceObjectFactory& factory, const Logger& logger,
                                   uint64_t& memoryLimit);

struct DeviceResources {
  DeviceResources(DeviceEncoderObjectFactory& factory, const Logger& logger, uint64_t& memoryLimit);

  // Of each of the two.
  uint64_t bufferBytes() const { return buffers[0]->size(); }
  DeviceBuffer& bufferOf(const DeviceAllocation& place) const { return *buffers[place.buffer]; }
  BufferTable table(DeviceBuffer* userSamples = nullptr) const {
    return {buffers[0].get(), buffers[1].get(), userSamples};
  }

  // Waits for every queue, as far as the device still answers.
  void drain() noexcept;

  Owned<DeviceEncoderPreprocessor> preprocessor;  // May be null.
  Owned<DeviceEncoderFormatter> formatter;
  Owned<DeviceEncoderDWT> dwt;
  Owned<DeviceEncoderDistortionEstimation> distortionEstimation;
  Owned<DeviceEncoderContextModeler> contextModeler;
  Owned<DeviceEncoderMQCoder> mqCoder;
  Owned<DeviceEncoderNonConvexTruncationPointsRemoval> nonConvexRemoval;
  Owned<DeviceEncoderRateController> rateController;
  Owned<DeviceEncoderCompactor> compactor;

  Owned<DeviceTaskQueue> upload;
  Owned<DeviceTaskQueue> compute;
  Owned<DeviceTaskQueue> download;

  DoubleBuffer buffers;
  Pool<PooledByteBuffer>& codestreamBuffers;
};

}  // namespace velzo::j2k::enc::device
