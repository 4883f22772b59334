/*
 * Logs API calls and keeps the text of the last failure for each thread. A failure arrives while
 * its exception is still being handled; its message is logged and copied into the thread's own
 * buffer, where the exported query finds it. A later success does not clear it.
 */
#include "common/api_call.h"

namespace velzo::common {
namespace {

// Plain characters: keeping an error cannot fail, and they go with their thread.
struct LastError {
  bool present;
  char message[kErrorTextSize];
};

// Thread storage starts zeroed, so `present` is false until a call fails.
thread_local LastError lastError;

int setLastError(const char* function, const Exception& error) {
  GlobalLogger().error("API error: ", function, ": ", error.message());
  BufferStream(lastError.message, kErrorTextSize - 1) << error.message();
  lastError.present = true;
  return static_cast<int>(error.code());
}

}  // namespace

void ApiArgument::print(BufferStream& stream) const {
  std::visit([&](auto value) { stream << value; }, value_);
}

void logApiCall(const char* function, std::initializer_list<ApiArgument> arguments) noexcept {
  if (!Logger::enabled(LogLevel::Debug)) return;
  LogLine line("API called: ", function, "(");
  const char* separator = "";
  for (const ApiArgument& argument : arguments) {
    argument.print(line << std::exchange(separator, ", "));
  }
  GlobalLogger().log(LogLevel::Debug, (line << ")").text());
}

int reportApiError(const char* function) noexcept {
  try {
    // Rethrows the exception being handled to sort it by type. Outside a catch block this would
    // end the process.
    throw;
  } catch (const Exception& error) {
    return setLastError(function, error);
  } catch (...) {
    return setLastError(function,
                        MessageException(ErrorCode::System, "Unknown exception was thrown."));
  }
}

const char* getLastErrorMessage() noexcept {
  // The pointer leads into the thread's buffer, which the next failure on that thread overwrites.
  return lastError.present ? lastError.message : nullptr;
}

std::string_view parameterNameFromExpression(std::string_view expression) {
  for (std::string_view accessor : {".", "->"}) {
    if (const size_t at = expression.rfind(accessor); at != std::string_view::npos) {
      // For "a.b->c" the dot leaves "b->c", and the arrow then leaves "c".
      expression.remove_prefix(at + accessor.size());
    }
  }
  return expression;
}

}  // namespace velzo::common

const char* velzo_j2k_enc_get_last_error(void) {
  return velzo::common::apiQuery(__func__, {}, velzo::common::getLastErrorMessage);
}
