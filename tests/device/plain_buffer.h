// Device objects over plain host memory, whose commands run at once.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/device_buffer.h"

namespace velzo::j2k::enc::device {

// Lets code written for device buffers and queues run in host memory, without a device. Each copy
// or clear is finished when its call returns, so the queue has nothing to wait for or flush, and
// the blocking argument makes no difference.
struct PlainQueue final : DeviceTaskQueue {
  void synchronize() override {}
  void waitFor(DeviceTaskQueue&) override {}
  void flush() override {}
};

struct PlainBuffer final : DeviceBuffer {
  explicit PlainBuffer(uint64_t bytes) : DeviceBuffer("PlainBuffer"), content(bytes) {}

  // Loads, saves, copies and clears get their pointers here, so that the range is checked before
  // memory is touched.
  uint8_t* at(uint64_t offset, uint64_t bytes) {
    checkRange("at", offset, bytes);
    return content.data() + offset;
  }

  uint64_t size() const override { return content.size(); }
  void loadData(const void* host, uint64_t offset, uint64_t bytes, DeviceTaskQueue&,
                Blocking) override {
    memcpy(at(offset, bytes), host, bytes);
  }
  void loadData2D(const HostRows& host, uint64_t offset, DeviceTaskQueue& queue,
                  Blocking blocking) override {
    EXPECT_GE(host.pitch, host.rowBytes);
    // The rows end up packed: with 3 bytes per row and a host pitch of 8, row 2 is read from byte
    // 16 and written at offset + 6.
    for (uint64_t row = 0; row < host.rows; ++row) {
      loadData(host.first + row * host.pitch, offset + row * host.rowBytes, host.rowBytes, queue,
               blocking);
    }
  }
  void saveData(void* host, uint64_t offset, uint64_t bytes, DeviceTaskQueue&, Blocking) override {
    memcpy(host, at(offset, bytes), bytes);
  }
  void memcpyToOtherDeviceBuffer(DeviceBuffer& destination, uint64_t from, uint64_t to,
                                 uint64_t bytes, DeviceTaskQueue& queue,
                                 Blocking blocking) override {
    // Within one buffer the ranges must not overlap, as memcpy does the copying: 8 bytes from 0
    // may go to 8 but not to 4.
    ASSERT_TRUE(&destination != this || from + bytes <= to || to + bytes <= from);
    destination.loadData(at(from, bytes), to, bytes, queue, blocking);
  }
  void memsetZero(uint64_t offset, uint64_t bytes, DeviceTaskQueue&, Blocking) override {
    memset(at(offset, bytes), 0, bytes);
  }

  std::vector<uint8_t> content;
};

}  // namespace velzo::j2k::enc::device
