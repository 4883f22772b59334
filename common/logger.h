// Logging through the one library-wide callback. A line is composed only if its level is asked for.
#pragma once

#include "common/text.h"
#include "velzo_j2k_enc.h"

namespace velzo::common {

enum class LogLevel : uint32_t {
  Silent = VELZO_J2K_ENC_LOG_SILENT,
  Error = VELZO_J2K_ENC_LOG_ERROR,
  Warning = VELZO_J2K_ENC_LOG_WARNING,
  Info = VELZO_J2K_ENC_LOG_INFO,
  Debug = VELZO_J2K_ENC_LOG_DEBUG,
};

enum class LogKind : int32_t {
  General = VELZO_J2K_ENC_LOG_KIND_GENERAL,
  Config = VELZO_J2K_ENC_LOG_KIND_CFG,
  Image = VELZO_J2K_ENC_LOG_KIND_IMG,
};

struct LoggerSettings {
  LogLevel level = LogLevel::Silent;
  velzo_j2k_enc_log_callback callback = nullptr;
  void* customData = nullptr;
};

// The longest message that reaches the callback.
inline constexpr size_t kMaxLogMessageLength = 4095;
using LogLine = StaticBufferStream<kMaxLogMessageLength + 1>;

// Names the context and the object that lines are about. A plain value: copy it freely.
class Logger {
 public:
  static bool enabled(LogLevel level) noexcept;

  template <class... Pieces>
  void error(const Pieces&... pieces) const noexcept {
    compose(LogLevel::Error, pieces...);
  }
  template <class... Pieces>
  void warning(const Pieces&... pieces) const noexcept {
    compose(LogLevel::Warning, pieces...);
  }
  template <class... Pieces>
  void info(const Pieces&... pieces) const noexcept {
    compose(LogLevel::Info, pieces...);
  }
  template <class... Pieces>
  void debug(const Pieces&... pieces) const noexcept {
    compose(LogLevel::Debug, pieces...);
  }

  // Hands a finished text of any length to the callback, a long one in several messages. Each ends
  // before a line feed, which it leaves out, unless a single line is longer than a message may be.
  void log(LogLevel level, const char* text) const noexcept;

  velzo_j2k_enc_ctx* context() const { return context_; }

 protected:
  Logger(velzo_j2k_enc_ctx* context, LogKind kind, void* object)
      : context_(context), kind_(kind), object_(object) {}

 private:
  void deliver(LogLevel level, const char* message) const noexcept;

  template <class... Pieces>
  void compose(LogLevel level, const Pieces&... pieces) const noexcept {
    if (enabled(level)) [[unlikely]]
      log(level, LogLine(pieces...).text());
  }

  velzo_j2k_enc_ctx* context_;
  LogKind kind_;
  void* object_;
};

// Lines of the library itself.
class GlobalLogger : public Logger {
 public:
  GlobalLogger() : Logger(nullptr, LogKind::General, nullptr) {}

  static LoggerSettings settings();
  // A null callback makes the level silent. Returns once no thread runs the replaced callback, so
  // replacements must take turns, and none may come from a callback.
  static void setCallback(LoggerSettings settings);
  // Whether the calling thread is inside the callback.
  static bool isInCallback();
};

// Lines of a context and its encoders, of a configuration or of an image. The handles are only
// passed on, never followed.
class ObjectLogger : public Logger {
 public:
  explicit ObjectLogger(velzo_j2k_enc_ctx* context) : Logger(context, LogKind::General, nullptr) {}
  ObjectLogger(velzo_j2k_enc_ctx* context, velzo_j2k_enc_cfg* config)
      : Logger(context, LogKind::Config, config) {}
  ObjectLogger(velzo_j2k_enc_ctx* context, velzo_j2k_enc_img* image)
      : Logger(context, LogKind::Image, image) {}
};

}  // namespace velzo::common
