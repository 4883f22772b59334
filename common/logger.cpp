#include "common/logger.h"

#include <array>
#include <atomic>
#include <string_view>

#include "common/immortal.h"
#include "common/thread/locks.h"
#include "common/thread/thread_number.h"

namespace velzo::common {
namespace {

struct SharedSettings {
  CriticalSection lock;  // Guards the fields; never held while a callback runs.
  ConditionVariable drained;
  LoggerSettings settings;
  // Calls of a callback still running, by the parity of the replacement that they began after. A
  // replacement waits for those of the settings that it replaced: then their custom data may go.
  std::array<uint32_t, 2> callsInFlight{};
  uint32_t replacements = 0;
};

// A callback that replaced the logger would wait for itself.
thread_local uint32_t callbackDepth = 0;

// A copy of the level, so that a silent library takes no lock.
constinit std::atomic<LogLevel> currentLevel = LogLevel::Silent;

}  // namespace

bool Logger::enabled(LogLevel level) noexcept {
  return currentLevel.load(std::memory_order_relaxed) >= level;
}

void Logger::log(LogLevel level, const char* text) const noexcept {
  std::string_view rest(text);
  while (rest.size() > kMaxLogMessageLength) {
    const size_t lineFeed = rest.find_last_of('\n', kMaxLogMessageLength);
    const bool atLineFeed = lineFeed != std::string_view::npos && lineFeed != 0;
    const size_t length = atLineFeed ? lineFeed : kMaxLogMessageLength;
    deliver(level, LogLine(rest.substr(0, length)).text());
    rest.remove_prefix(atLineFeed ? length + 1 : length);
  }
  // A text cut at its last line feed has nothing left.
  if (!rest.empty() || rest.data() == text) deliver(level, rest.data());
}

void Logger::deliver(LogLevel level, const char* message) const noexcept {
  SharedSettings& shared = immortal<SharedSettings>();
  const int32_t threadNumber = getCurrentThreadNumber();
  ScopedLock lock(shared.lock);
  const LoggerSettings settings = shared.settings;
  if (!settings.callback || settings.level < level) return;
  uint32_t& calls = shared.callsInFlight[shared.replacements % 2];
  ++calls;
  {
    const ScopedUnlock unlock(lock);
    ++callbackDepth;
    settings.callback(settings.customData, static_cast<uint32_t>(level), message, threadNumber,
                      context_, static_cast<int32_t>(kind_), object_);
    --callbackDepth;
  }
  if (--calls == 0) shared.drained.notifyAll();
}

LoggerSettings GlobalLogger::settings() {
  SharedSettings& shared = immortal<SharedSettings>();
  ScopedLock lock(shared.lock);
  return shared.settings;
}

bool GlobalLogger::isInCallback() { return callbackDepth != 0; }

void GlobalLogger::setCallback(LoggerSettings settings) {
  if (!settings.callback) settings.level = LogLevel::Silent;
  SharedSettings& shared = immortal<SharedSettings>();
  ScopedLock lock(shared.lock);
  shared.settings = settings;
  currentLevel = settings.level;
  const uint32_t& replaced = shared.callsInFlight[shared.replacements++ % 2];
  shared.drained.wait(lock, [&] { return replaced == 0; });
}

}  // namespace velzo::common
