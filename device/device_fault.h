// A fault after which a device does no more work: it was lost, or a kernel cannot be built. Each
// backend tells one from an error that ends only the work that met it, such as a refused
// allocation, by the status of the call, and throws this instead of an Error.
#pragma once

#include "common/error.h"

namespace velzo::j2k::enc::device {

class DeviceFault final : public Exception {
 public:
  template <class... Pieces>
  explicit DeviceFault(ErrorCode code, const Pieces&... pieces)
      : Exception(code), error_(code, pieces...) {}

  const char* message() const noexcept override { return error_.message(); }

 private:
  Error error_;
};

// Fails with the pieces: as a DeviceFault if the call left the device unusable, else as an Error.
template <class... Pieces>
[[noreturn]] void failDeviceCall(bool leftDeviceUnusable, ErrorCode code, const Pieces&... pieces) {
  if (leftDeviceUnusable) throw DeviceFault(code, pieces...);
  fail(code, pieces...);
}

}  // namespace velzo::j2k::enc::device
