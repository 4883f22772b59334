// The one file that the library's file callback writes to.
#pragma once

#include <cstdio>

#include "common/text.h"
#include "common/thread/locks.h"

namespace velzo::common {

class LogFile {
 public:
  static constexpr size_t kMaxPathLength = 1023;

  static LogFile& instance();

  // Refuses a path that the record cannot hold.
  static void checkPath(const char* path);

  // Without a path, makes a new file in the temporary directory, named after the time.
  void open(const char* path);
  void close() noexcept;
  // The line is dropped while no file is open.
  void writeLine(const char* prefix, const char* message) noexcept;

  // Changes only in `open`.
  const char* path() const { return path_; }

 private:
  CriticalSection lock_;
  FILE* file_ = nullptr;
  char path_[kMaxPathLength + 1] = {};
};

}  // namespace velzo::common
