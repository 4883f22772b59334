// The frame of every exported function: the call's log line, the argument checks, and the
// translation of exceptions into a code and the calling thread's last error.
#pragma once

#include <initializer_list>
#include <utility>
#include <variant>

#include "common/error.h"
#include "common/logger.h"

namespace velzo::common {

// One argument, as the "API called" line prints it. A C string prints as a pointer.
class ApiArgument {
 public:
  template <std::signed_integral T>
  ApiArgument(T value) : value_(int64_t{value}) {}
  template <std::unsigned_integral T>
  ApiArgument(T value) : value_(uint64_t{value}) {}
  ApiArgument(double value) : value_(value) {}
  ApiArgument(std::string_view text) : value_(text) {}
  template <class T>
  ApiArgument(T* pointer) : value_(reinterpret_cast<const void*>(pointer)) {}

  void print(BufferStream& stream) const;

 private:
  std::variant<int64_t, uint64_t, double, const void*, std::string_view> value_;
};

void logApiCall(const char* function, std::initializer_list<ApiArgument> arguments) noexcept;

// Logs the exception being handled, keeps it as the thread's last error and returns its code.
int reportApiError(const char* function) noexcept;

// Null if no call has failed on this thread.
const char* getLastErrorMessage() noexcept;

template <class Body>
int apiCall(const char* function, std::initializer_list<ApiArgument> arguments, Body&& body) {
  try {
    logApiCall(function, arguments);
    body();
    return VELZO_J2K_ENC_SUCCESS;
  } catch (...) {
    return reportApiError(function);
  }
}

// The frame of a function that returns a value: a failure gives null or 0.
template <class Body>
auto apiQuery(const char* function, std::initializer_list<ApiArgument> arguments, Body&& body) {
  decltype(body()) result{};
  apiCall(function, arguments, [&] { result = body(); });
  return result;
}

// The last member named: "formats[i].bit_depth" gives "bit_depth", "info->count" gives "count".
std::string_view parameterNameFromExpression(std::string_view expression);

template <class... Pieces>
[[noreturn]] void failParameter(const char* expression, const Pieces&... pieces) {
  fail(ErrorCode::InvalidArgument, "Parameter '", parameterNameFromExpression(expression),
       "' has value ", pieces...);
}

template <class T>
void checkNotNull(const char* expression, T* pointer) {
  if (!pointer) failParameter(expression, "NULL but not-NULL value was expected.");
}

template <class Struct>
auto& checkHandle(const char* expression, Struct* handle,
                  const char* typeName = Struct::kTypeName) {
  checkNotNull(expression, handle);
  if (reinterpret_cast<uintptr_t>(handle) % alignof(Struct) != 0 || !handle->valid()) {
    failParameter(expression, static_cast<const void*>(handle),
                  " but it doesn't point to a valid '", typeName, "'.");
  }
  return handle->object();
}

template <std::integral T, std::integral Low, std::integral High>
void checkRange(const char* expression, T value, Low low, High high) {
  if (std::cmp_less(value, low) || std::cmp_greater(value, high)) {
    failParameter(expression, value, " but value in range (", low, ", ", high, ") was expected.");
  }
}

template <std::integral T>
bool checkFlag(const char* expression, T value) {
  if (value != 0 && value != 1) {
    failParameter(expression, value, " but value 0 (false) or 1 (true) was expected.");
  }
  return value == 1;
}

// Refuses NaN as well.
template <class T>
void checkNonNegative(const char* expression, T value) {
  if (value >= 0) return;
  failParameter(expression, value, " but zero or value greater than zero was expected.");
}

template <class T>
void checkNonZero(const char* expression, T value) {
  if (value == 0) failParameter(expression, value, " but non-zero value was expected.");
}

}  // namespace velzo::common

// The checks, with the argument's own name in the message. CHECK_HANDLE gives the object behind
// the handle, CHECK_FLAG the flag as a bool.
#define CHECK_NOT_NULL(pointer) ::velzo::common::checkNotNull(#pointer, pointer)
#define CHECK_HANDLE(handle) ::velzo::common::checkHandle(#handle, handle)
#define CHECK_RANGE(value, low, high) ::velzo::common::checkRange(#value, value, low, high)
#define CHECK_FLAG(value) ::velzo::common::checkFlag(#value, value)
#define CHECK_NON_NEGATIVE(value) ::velzo::common::checkNonNegative(#value, value)
#define CHECK_NON_ZERO(value) ::velzo::common::checkNonZero(#value, value)
