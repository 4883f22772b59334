// A device's command queues and memory, as every backend provides them.
#pragma once

#include <array>

#include "common/namespaces.h"

namespace velzo::j2k::enc::device {

// Commands run in order. Queues are independent of each other except through waitFor.
class DeviceTaskQueue {
 public:
  virtual ~DeviceTaskQueue() = default;

  // Returns when every command so far has completed.
  virtual void synchronize() = 0;
  // Later commands wait for those that the other queue has now. The caller does not.
  virtual void waitFor(DeviceTaskQueue& other) = 0;
  // Submits the commands without waiting for them.
  virtual void flush() = 0;
};

// Whether a call returns only when its command has completed.
enum class Blocking : bool { No, Yes };

// Rows of equal length in host memory. The pitch is never below the length.
struct HostRows {
  const uint8_t* first = nullptr;
  uint64_t rowBytes = 0;
  uint64_t rows = 0;
  uint64_t pitch = 0;

  uint64_t packedBytes() const { return rowBytes * rows; }
};

// Device memory of a fixed size. Host memory given to a call must outlive its command.
class DeviceBuffer {
 public:
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;
  virtual ~DeviceBuffer() = default;

  virtual uint64_t size() const = 0;

  virtual void loadData(const void* host, uint64_t offset, uint64_t bytes, DeviceTaskQueue& queue,
                        Blocking blocking) = 0;
  // The rows arrive without gaps between them.
  virtual void loadData2D(const HostRows& host, uint64_t offset, DeviceTaskQueue& queue,
                          Blocking blocking) = 0;
  virtual void saveData(void* host, uint64_t offset, uint64_t bytes, DeviceTaskQueue& queue,
                        Blocking blocking) = 0;
  // The destination may be this buffer, if the two ranges do not overlap.
  virtual void memcpyToOtherDeviceBuffer(DeviceBuffer& destination, uint64_t sourceOffset,
                                         uint64_t destinationOffset, uint64_t bytes,
                                         DeviceTaskQueue& queue, Blocking blocking) = 0;
  virtual void memsetZero(uint64_t offset, uint64_t bytes, DeviceTaskQueue& queue,
                          Blocking blocking) = 0;

  // For debugging: writes a range raw into a file, or without a path as hexadecimal to the console.
  void dump(uint64_t offset, uint64_t bytes, const char* path, DeviceTaskQueue& queue);

 protected:
  // The name is the backend's for its buffers, which its error messages begin with.
  explicit DeviceBuffer(const char* className) : className_(className) {}

  void checkRange(const char* operation, uint64_t offset, uint64_t bytes) const;

 private:
  const char* className_;
};

// An encoder's two buffers, then the caller's input of the image being formatted, if it is on the
// device.
using BufferTable = std::array<DeviceBuffer*, 3>;
inline constexpr uint8_t kUserSamplesBuffer = 2;

// A place in one of the buffers of a BufferTable.
struct DeviceAllocation {
  uint8_t buffer = 0;
  uint64_t offset = 0;

  DeviceAllocation operator+(uint64_t bytes) const { return {buffer, offset + bytes}; }
};

}  // namespace velzo::j2k::enc::device
