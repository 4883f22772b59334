// The library's error codes and the exceptions that carry them to the C interface.
#pragma once

#include <exception>

#include "common/text.h"
#include "velzo_j2k_enc.h"

namespace velzo::common {

enum class ErrorCode : int32_t {
  Success = VELZO_J2K_ENC_SUCCESS,
  LimitExceeded = VELZO_J2K_ENC_ERROR_LIMIT_EXCEEDED,
  System = VELZO_J2K_ENC_ERROR_SYSTEM,
  InvalidState = VELZO_J2K_ENC_ERROR_INVALID_STATE,
  MissingPointer = VELZO_J2K_ENC_ERROR_MISSING_POINTER,
  InvalidArgument = VELZO_J2K_ENC_ERROR_INVALID_ARGUMENT,
  Unsupported = VELZO_J2K_ENC_ERROR_UNSUPPORTED,
  OutOfMemory = VELZO_J2K_ENC_ERROR_OUT_OF_MEMORY,
  UnsupportedSize = VELZO_J2K_ENC_ERROR_UNSUPPORTED_SIZE,
  OpenCl = VELZO_J2K_ENC_ERROR_OPENCL,
  Cuda = VELZO_J2K_ENC_ERROR_CUDA,
  OutOfRange = VELZO_J2K_ENC_ERROR_OUT_OF_RANGE,
  WrongMemoryKind = VELZO_J2K_ENC_ERROR_WRONG_MEMORY_KIND,
  OutOfDeviceMemory = VELZO_J2K_ENC_ERROR_OUT_OF_DEVICE_MEMORY,
  AllocationRefused = VELZO_J2K_ENC_ERROR_ALLOCATION_REFUSED,
};

class Exception : public std::exception {
 public:
  explicit Exception(ErrorCode code) : code_(code) {}

  ErrorCode code() const noexcept { return code_; }
  virtual const char* message() const noexcept = 0;
  const char* what() const noexcept final { return message(); }

 private:
  ErrorCode code_;
};

// An error whose text is a literal, or otherwise outlives it.
class MessageException final : public Exception {
 public:
  MessageException(ErrorCode code, const char* text) : Exception(code), text_(text) {}

  const char* message() const noexcept override { return text_; }

 private:
  const char* text_;
};

// An error that owns its text, cut to N - 1 characters.
template <size_t N>
class MessageBufferException final : public Exception {
 public:
  template <class... Pieces>
  explicit MessageBufferException(ErrorCode code, const Pieces&... pieces) : Exception(code) {
    BufferStream(text_, N - 1).write(pieces...);
  }
  explicit MessageBufferException(const Exception& source)
      : MessageBufferException(source.code(), source.message()) {}

  const char* message() const noexcept override { return text_; }

 private:
  char text_[N] = {};
};

inline constexpr size_t kErrorTextSize = 3072;
using Error = MessageBufferException<kErrorTextSize>;
using ErrorText = StaticBufferStream<kErrorTextSize>;

// Throws an Error whose message is the pieces joined.
template <class... Pieces>
[[noreturn, gnu::cold]] void fail(ErrorCode code, const Pieces&... pieces) {
  throw Error(code, pieces...);
}

}  // namespace velzo::common
