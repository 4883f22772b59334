// Streams, memory and kernel settings belong to the device that is current when they are made.
#pragma once

#include "common/namespaces.h"

namespace velzo::j2k::enc::device::CUDA {

// For an encoder's own thread.
void makeCurrent(int32_t device);

// Makes a device current on a thread that is not ours, and then the one that was current before.
class DeviceScope {
 public:
  explicit DeviceScope(int32_t device);
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;
  ~DeviceScope();

  // Ends the scope early, and reports a failure.
  void restore();

 private:
  int32_t device_;
  int32_t previous_ = 0;
  bool restored_ = false;
};

}  // namespace velzo::j2k::enc::device::CUDA
