#include "device/device_encoder.h"

#include <cstdlib>

#include "device/batch_builder.h"
#include "device/device_fault.h"
#include "device/hand_off.h"
#include "device/large_image.h"
#include "device/stage_drivers.h"
#include "device/transfers.h"

namespace velzo::j2k::enc::device {
namespace {

constexpr char kForceGpuRateControl[] = "VELZO_FORCE_GPU_RATE_CONTROL_QOTEW7MUZYBIND";

}  // namespace

DeviceEncoder::DeviceEncoder(const EncoderEnvironment& environment,
                             Owned<DeviceEncoderObjectFactory> factory, const Options& options)
    : Encoder(environment), factory_(std::move(factory)), options_(options) {
  if (std::getenv(kForceGpuRateControl)) {
    logger().warning(
        "DeviceEncoder is forcing GPU rate control!!! - Should be only used for internal tests!");
    options_.coreCount = kForcedCoreCount;
  }
}

DeviceEncoder::~DeviceEncoder() {
  device_.reset();
  logger().info("Deallocated ", options_.memoryLimit, " bytes of device memory from ",
                factory_->getName());
}

void DeviceEncoder::waitUntilReady() {
  ScopedLock lock(setUpLock_);
  setUpEnd_.wait(lock, [&] { return setUpEnded_; });
  if (setUpFailure_) throw *setUpFailure_;
}

void DeviceEncoder::run() {
  if (!setUp()) return;
  try {
    while (iterate()) {
    }
  } catch (...) {
    shutDown();
    throw;
  }
}

bool DeviceEncoder::setUp() noexcept {
  std::optional<Error> failure;
  try {
    initialize();
  } catch (const Exception& error) {
    failure.emplace(error);
  } catch (...) {
    failure.emplace(ErrorCode::System, "Unknown error while setting the device up.");
  }
  if (failure) device_.reset();

  ScopedLock lock(setUpLock_);
  setUpEnded_ = true;
  setUpFailure_ = failure;
  setUpEnd_.notifyAll();
  return !failure;
}

void DeviceEncoder::initialize() {
  factory_->selectDevice();
  device_.emplace(*factory_, logger(), options_.memoryLimit);
  for (Owned<PhaseSlot>* slot : {&preparing_, &computing_, &downloading_}) {
    *slot = makeOwned<PhaseSlot>(allocator(), *factory_);
  }
}

// The device is given its longest work first, so that the host's own overlaps with it. Each step
// concerns one slot, which its failure fails.
bool DeviceEncoder::iterate() {
  DeviceResources& device = *device_;
  guardPhase(*downloading_, [&] { downloadRecords(device, *downloading_); });
  guardPhase(*computing_, [&] {
    runCodingStages(device, *computing_);
    device.compute->flush();
  });
  guardPhase(*downloading_, [&] { downloadCodewords(device, *downloading_); });

  // A slot that a failure has emptied does not mean that the queue has ended.
  const bool prepared = guardPhase(*preparing_, [&] { prepare(); });
  if (preparing_->largeImageMode) {
    guardPhase(*preparing_, [&] { encodeInBigImgsMode(device, *preparing_); });
    finishPhase(*preparing_, queue());
    return true;
  }
  if (prepared && preparing_->empty() && computing_->empty() && downloading_->empty()) {
    return false;
  }

  if (!preparing_->empty()) {
    guardPhase(*preparing_, [&] {
      // Its records take the place of those being downloaded.
      device.upload->waitFor(*device.download);
      uploadPhase(device, *preparing_);
      device.upload->flush();
    });
  }
  guardPhase(*computing_, [&] {
    runSelectionStages(device, *computing_);
    device.compute->flush();
  });

  guardPhase(*downloading_, [&] { device.download->synchronize(); });
  finishPhase(*downloading_, queue());
  guardPhase(*computing_, [&] { device.download->waitFor(*device.compute); });
  guardPhase(*preparing_, [&] { device.compute->waitFor(*device.upload); });

  std::swap(downloading_, computing_);
  std::swap(computing_, preparing_);
  recordBuffer_ ^= 1;
  return true;
}

void DeviceEncoder::prepare() {
  BatchBuilder builder(*this, *factory_, *preparing_,
                       {.coreCount = options_.coreCount,
                        .tileLimit = options_.tileLimit,
                        .preprocessing = device_->preprocessor != nullptr,
                        .bufferBytes = device_->bufferBytes(),
                        .recordBuffer = recordBuffer_,
                        .computing = computing_->empty() ? nullptr : &computing_->layout,
                        .pipelineEmpty = computing_->empty() && downloading_->empty()});
  builder.preparePhase();
  if (const uint32_t capacity = builder.capacity()) setCapacity(capacity);
}

// An error fails the slot's images and empties it; the encoder goes on, unless the device can do
// no more. False if the step has failed.
template <class Step>
bool DeviceEncoder::guardPhase(PhaseSlot& slot, Step&& step) {
  try {
    step();
    return true;
  } catch (const DeviceFault& fault) {
    failPhase(slot, fault);
    throw;
  } catch (const Exception& error) {
    failPhase(slot, error);
    return false;
  }
}

// What was enqueued before the error still reads the images' samples and the slot's arrays. A
// device that cannot say when it is done with them breaks the encoder down.
void DeviceEncoder::failPhase(PhaseSlot& slot, const Exception& error) {
  failPhaseImages(slot, error);
  try {
    device_->upload->synchronize();
    device_->compute->synchronize();
    device_->download->synchronize();
  } catch (...) {
    finishPhase(slot, queue());
    throw;
  }
  finishPhase(slot, queue());
}

// The queue takes the unfinished tasks back, and their samples go back to the application.
void DeviceEncoder::shutDown() noexcept {
  if (!device_) return;
  device_->drain();
  for (PhaseSlot* slot : {preparing_.get(), computing_.get(), downloading_.get()}) slot->reset();
}

}  // namespace velzo::j2k::enc::device
