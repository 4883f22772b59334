#include "common/logger.h"

#include <atomic>

#include "common/immortal.h"
#include "common/thread/locks.h"
#include "common/thread/thread_number.h"

namespace velzo::common {
namespace {

struct SharedSettings {
  CriticalSection lock;  // Never held while the callback runs.
  LoggerSettings settings;
};

// A copy of the level, so that a silent library takes no lock.
constinit std::atomic<LogLevel> currentLevel = LogLevel::Silent;

}  // namespace

bool Logger::enabled(LogLevel level) noexcept {
  return currentLevel.load(std::memory_order_relaxed) >= level;
}

void Logger::log(LogLevel level, const char* text) const noexcept {
  const LoggerSettings settings = GlobalLogger::settings();
  if (!settings.callback || settings.level < level) return;
  settings.callback(settings.customData, static_cast<uint32_t>(level), text,
                    getCurrentThreadNumber(), context_, static_cast<int32_t>(kind_), object_);
}

LoggerSettings GlobalLogger::settings() {
  SharedSettings& shared = immortal<SharedSettings>();
  ScopedLock lock(shared.lock);
  return shared.settings;
}

void GlobalLogger::setCallback(LoggerSettings settings) {
  if (!settings.callback) settings.level = LogLevel::Silent;
  SharedSettings& shared = immortal<SharedSettings>();
  ScopedLock lock(shared.lock);
  shared.settings = settings;
  currentLevel = settings.level;
}

}  // namespace velzo::common
