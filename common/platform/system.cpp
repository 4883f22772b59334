/*
 * Asks the C library for the local time with milliseconds and for the temporary directory.
 */
#include "common/platform/system.h"

#include <cstdlib>

namespace velzo::common {

LocalTime getLocalTime() noexcept {
  constexpr long kNanosecondsPerMillisecond = 1'000'000;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  LocalTime time{{}, static_cast<int>(now.tv_nsec / kNanosecondsPerMillisecond)};
  localtime_r(&now.tv_sec, &time.calendar);
  return time;
}

std::string_view getTempPath() noexcept {
  const char* configured = secure_getenv("TMPDIR");
  // Unset and empty both give /tmp. The view may point into the environment, so it lasts only
  // while the variable is unchanged.
  std::string_view path = configured && *configured ? configured : "/tmp";
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

}  // namespace velzo::common
