// CUDA device memory: the library's own, or the application's.
#pragma once

#include <cuda_runtime.h>

#include "device/device_buffer.h"

namespace velzo::j2k::enc::device::CUDA {

class CUDABuffer final : public DeviceBuffer {
 public:
  // On the current device. A size of 0 takes no memory.
  explicit CUDABuffer(uint64_t size);
  // The memory stays the application's.
  CUDABuffer(void* userMemory, uint64_t size);
  ~CUDABuffer() override;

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

  uint8_t* getDevicePointer() const { return memory_; }

 private:
  // Checks the queue and the range, and calls `command` with the stream unless there are no bytes.
  template <class Command>
  void enqueue(const char* operation, uint64_t offset, uint64_t bytes, DeviceTaskQueue& queue,
               Blocking blocking, Command&& command);

  uint64_t size_;
  uint8_t* memory_ = nullptr;
  bool owned_;
};

// An encoder hands its stages only the buffers that it got from their backend.
inline uint8_t* getDevicePointer(const DeviceBuffer& buffer) {
  return static_cast<const CUDABuffer&>(buffer).getDevicePointer();
}

}  // namespace velzo::j2k::enc::device::CUDA
