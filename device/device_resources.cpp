#include "device/device_resources.h"

#include "device/device_fault.h"
#include "device/memory_layout.h"

namespace velzo::j2k::enc::device {
namespace {

constexpr uint64_t kLeastMemoryLimit = 2049;

}  // namespace

DoubleBuffer allocateDeviceBuffers(DeviceObjectFactory& factory, const Logger& logger,
                                   uint64_t& memoryLimit) {
  uint64_t limit = roundDown(memoryLimit, 2 * kAreaAlignment);
  while (limit >= kLeastMemoryLimit) {
    try {
      DoubleBuffer buffers = factory.createDoubleBuffer(limit);
      memoryLimit = limit;
      return buffers;
    } catch (const DeviceFault&) {
      throw;  // No smaller size would help.
    } catch (const Exception& error) {
      logger.debug("Unable to allocate device buffers with memory limit ", limit,
                   " bytes because of: ", error.message());
    }
    limit = 2 * alignedSize((limit - limit / 10) / 2);
  }
  fail(ErrorCode::OutOfMemory, "Unable to allocate device buffers.");
}

DeviceResources::DeviceResources(DeviceEncoderObjectFactory& factory, const Logger& logger,
                                 uint64_t& memoryLimit)
    : preprocessor(factory.createPreprocessor()),
      formatter(factory.createFormatter()),
      dwt(factory.createDwt()),
      distortionEstimation(factory.createDistortionEstimation()),
      contextModeler(factory.createContextModeler()),
      mqCoder(factory.createMqCoder()),
      nonConvexRemoval(factory.createNonConvexTruncationPointsRemoval()),
      rateController(factory.createRateController()),
      compactor(factory.createCompactor()),
      upload(factory.createTaskQueue()),
      compute(factory.createTaskQueue()),
      download(factory.createTaskQueue()),
      buffers(allocateDeviceBuffers(factory, logger, memoryLimit)),
      codestreamBuffers(factory.getCodestreamBufferPool()) {
  logger.info("deviceBuffer0->size(): ", buffers[0]->size());
  logger.info("deviceBuffer1->size(): ", buffers[1]->size());
}

void DeviceResources::drain() noexcept {
  for (DeviceTaskQueue* queue : {upload.get(), compute.get(), download.get()}) {
    try {
      queue->synchronize();
    } catch (const Exception&) {
      // The error that made this necessary is the one to report.
    }
  }
}

}  // namespace velzo::j2k::enc::device
