// The clock and the temporary directory.
#pragma once

#include <ctime>
#include <string_view>

#include "common/namespaces.h"

namespace velzo::common {

struct LocalTime {
  std::tm calendar;
  int millisecond;
};

LocalTime getLocalTime() noexcept;

// Without a trailing separator.
std::string_view getTempPath() noexcept;

}  // namespace velzo::common
