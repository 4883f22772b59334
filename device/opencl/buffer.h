// Device memory in an OpenCL buffer: the library's own, or the application's.
#pragma once

#include "device/device_buffer.h"
#include "device/opencl/cl_object.h"

namespace velzo::j2k::enc::device::OpenCL {

class OpenCLObjectFactory;

// What the library does with a buffer of the application's: its kernels only read input samples,
// and write an output buffer.
enum class UserBufferUse { InputSamples, Output };

class OpenCLBuffer final : public DeviceBuffer {
 public:
  // A size of 0 takes no memory object; any other must be at least 4.
  OpenCLBuffer(OpenCLObjectFactory& objects, uint64_t size, cl_mem_flags access);
  // Takes a reference of its own. A buffer that forbids the access its use needs is refused.
  OpenCLBuffer(OpenCLObjectFactory& objects, cl_mem userMemory, UserBufferUse use);

  uint64_t size() const override { return size_; }

  void loadData(const void* host, uint64_t offset, uint64_t bytes, DeviceTaskQueue& queue,
                Blocking blocking) override;
  void loadData2D(const HostRows& host, uint64_t offset, DeviceTaskQueue& queue,
                  Blocking blocking) override;
  void saveData(void* host, uint64_t offset, uint64_t bytes, DeviceTaskQueue& queue,
                Blocking blocking) override;
  void memcpyToOtherDeviceBuffer(DeviceBuffer& destination, uint64_t sourceOffset,
                                 uint64_t destinationOffset, uint64_t bytes, DeviceTaskQueue& queue,
                                 Blocking blocking) override;
  void memsetZero(uint64_t offset, uint64_t bytes, DeviceTaskQueue& queue,
                  Blocking blocking) override;

  cl_mem getMem() const { return memory_.get(); }

 private:
  void commitMemory();

  OpenCLObjectFactory& objects_;
  uint64_t size_ = 0;
  ClObject<cl_mem> memory_;
};

// An encoder hands its backend only the buffers that it got from there.
inline cl_mem getMem(const DeviceBuffer& buffer) {
  return static_cast<const OpenCLBuffer&>(buffer).getMem();
}

}  // namespace velzo::j2k::enc::device::OpenCL
