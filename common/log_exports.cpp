// Choosing where log lines go, and the two ready-made destinations.
#include <cstdio>

#include "common/api_call.h"
#include "common/immortal.h"
#include "common/log_file.h"
#include "common/platform/system.h"

namespace velzo::common {
namespace {

using Prefix = StaticBufferStream<160>;

template <class... Arguments>
void writeFormatted(BufferStream& stream, const char* format, Arguments... arguments) {
  // Text past 95 characters is cut, and snprintf still terminates it.
  char text[96];
  std::snprintf(text, sizeof(text), format, arguments...);
  stream << text;
}

using LevelName = StaticBufferStream<16>;

LevelName logLevelName(LogLevel level) {
  constexpr std::pair<LogLevel, const char*> kNames[] = {
      {LogLevel::Silent, "SILENT"}, {LogLevel::Error, "ERROR"}, {LogLevel::Warning, "WARN"},
      {LogLevel::Info, "INFO"},     {LogLevel::Debug, "DEBUG"},
  };
  constexpr uint32_t kFirstDeveloperLevel = VELZO_J2K_ENC_LOG_DEBUG + 1;
  for (const auto& [named, name] : kNames) {
    if (named == level) return LevelName(name);
  }
  if (level < LogLevel::Debug) return LevelName(level);
  // Levels past Debug are numbered from 0: VELZO_J2K_ENC_LOG_DEBUG + 3 becomes DEV2.
  return LevelName("DEV", static_cast<uint32_t>(level) - kFirstDeveloperLevel);
}

void writeOrigin(BufferStream& prefix, uint32_t level, int32_t threadNumber, const void* context,
                 int32_t kind, const void* object) {
  // The LevelName is a temporary that lives until the end of this full expression, so its text
  // stays valid during the call.
  writeFormatted(prefix, "[thread-%03d] %-5s", threadNumber, logLevelName(LogLevel{level}).text());
  if (context) prefix.write(" ctx(", context, ")");
  if (LogKind{kind} == LogKind::Config) prefix.write(" cfg(", object, ")");
  if (LogKind{kind} == LogKind::Image) prefix.write(" img(", object, ")");
}

// Compares the callback's address, so an application callback that merely forwards to the file
// callback does not count, and no file is opened for it.
bool isFile(const LoggerSettings& settings) {
  return settings.callback == velzo_j2k_enc_log_callback_file;
}

enum class Event { Configured, Closed };

// The line goes through whatever logger is in force, at level Info. Closed must therefore be
// announced before the settings change and Configured after it, or the wrong destination gets the
// line.
void announce(const LoggerSettings& settings, Event event) {
  const char* verb = event == Event::Configured ? "configured" : "closed";
  const LevelName level = logLevelName(settings.level);
  const GlobalLogger logger;
  if (isFile(settings)) {
    logger.info("Encoder file logger ", verb, " (level: ", level.view(),
                ", file: ", LogFile::instance().path(), ").");
  } else if (settings.callback == velzo_j2k_enc_log_callback_std) {
    logger.info("Encoder console logger ", verb, " (level: ", level.view(), ").");
  } else {
    Prefix details("callback: ", settings.callback);
    if (event == Event::Configured) details.write(", custom-data: ", settings.customData);
    logger.info("Encoder callback logger ", verb, " (level: ", level.view(), ", ", details.view(),
                ").");
  }
}

// Makes replacements take turns, so that the open file belongs to the settings in force.
struct ReplacementLock : CriticalSection {};

void replaceLogger(const LoggerSettings& next) {
  // setCallback waits for running callbacks to return, so a call from inside one would wait for
  // itself.
  if (GlobalLogger::isInCallback()) {
    fail(ErrorCode::InvalidState, "Cannot change logging from a log callback.");
  }
  // A silent file logger creates no file, and its custom data is then not read as a path.
  const bool opensFile = isFile(next) && next.level != LogLevel::Silent;
  const auto* path = static_cast<const char*>(next.customData);
  // Checked before anything changes, so a path that is too long leaves the old logger working.
  if (opensFile) LogFile::checkPath(path);

  ScopedLock lock(immortal<ReplacementLock>());
  announce(GlobalLogger::settings(), Event::Closed);
  LogFile::instance().close();
  GlobalLogger::setCallback(next);
  // By now setCallback has waited out the calls made under the old settings, so none of their
  // lines can land in the new file.
  if (opensFile) LogFile::instance().open(path);
  // Needs the file open already, since writeLine drops lines without one.
  announce(next, Event::Configured);
}

}  // namespace
}  // namespace velzo::common

using namespace velzo::common;

// For the file callback, custom_data is the path, or null for a new file in the temporary
// directory. LogFile copies the path and the callback ignores its first argument, so the string
// need not outlive this call.
int velzo_j2k_enc_log(uint32_t level, velzo_j2k_enc_log_callback callback, void* custom_data) {
  return apiCall(__func__, {level, callback, custom_data}, [&] {
    replaceLogger({LogLevel{level}, callback, custom_data});
  });
}

void velzo_j2k_enc_log_callback_std(void*, uint32_t level, const char* message,
                                    int32_t thread_number, velzo_j2k_enc_ctx* ctx, int32_t kind,
                                    void* object) {
  Prefix prefix;
  writeOrigin(prefix, level, thread_number, ctx, kind, object);
  FILE* stream = LogLevel{level} > LogLevel::Warning ? stdout : stderr;
  std::fprintf(stream, "%s %s\n", prefix.text(), message);
  // Stdout is usually fully buffered when it is not a terminal; without the flush, lines could
  // appear late or be lost in a crash.
  std::fflush(stream);
}

void velzo_j2k_enc_log_callback_file(void*, uint32_t level, const char* message,
                                     int32_t thread_number, velzo_j2k_enc_ctx* ctx, int32_t kind,
                                     void* object) {
  const LocalTime now = getLocalTime();
  char time[32];
  std::strftime(time, sizeof(time), "%Y-%m-%d %H:%M:%S", &now.calendar);
  Prefix prefix;
  // strftime has no field for milliseconds, so they are added here, padded to three digits: 7
  // becomes .007.
  writeFormatted(prefix, "%s.%03d ", time, now.millisecond);
  writeOrigin(prefix, level, thread_number, ctx, kind, object);
  LogFile::instance().writeLine(prefix.text(), message);
}
