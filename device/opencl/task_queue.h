// An in-order OpenCL command queue.
#pragma once

#include "device/device_buffer.h"
#include "device/opencl/device_context.h"

namespace velzo::j2k::enc::device::OpenCL {

class OpenCLTaskQueue final : public DeviceTaskQueue {
 public:
  explicit OpenCLTaskQueue(const ClDecoderObjectFactory& deviceContext);

  void synchronize() override;
  void waitFor(DeviceTaskQueue& other) override;
  void flush() override;

  cl_command_queue getQueue() const { return queue_.get(); }

 private:
  ClObject<cl_command_queue> queue_;
};

// An encoder hands its backend only the queues that it got from there.
inline cl_command_queue getQueue(const DeviceTaskQueue& queue) {
  return static_cast<const OpenCLTaskQueue&>(queue).getQueue();
}

}  // namespace velzo::j2k::enc::device::OpenCL
