#include "common/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/error.h"
#include "common/immortal.h"
#include "common/platform/system.h"

namespace velzo::common {
namespace {

constexpr size_t kMaxDirectoryLength = 960;
constexpr size_t kLineBufferSize = 512;
// Logs started within one second share its time in their names; all but the first are numbered.
constexpr int kMaxLogsPerSecond = 1000;

// Anyone can guess the name and put something there first, and an earlier log of this or another
// process may hold it. So the file is always a new one: O_EXCL takes no existing name and follows
// no link, and a name that is taken passes on to the next number.
FILE* createInTemporaryDirectory(char* path) {
  const ErrorText directory(getTempPath(), '/');
  if (directory.view().size() > kMaxDirectoryLength) {
    fail(ErrorCode::InvalidArgument, "Temporary directory path '", directory.view(),
         "' is too long.");
  }
  char time[32];
  const std::tm now = getLocalTime().calendar;
  std::strftime(time, sizeof(time), "%Y%m%d%H%M%S", &now);

  for (int number = 0; number < kMaxLogsPerSecond; ++number) {
    BufferStream name(path, LogFile::kMaxPathLength);
    name.write(directory.view(), "velzo_j2k_enc_", time);
    if (number > 0) name.write('_', number);
    name << ".log";
    const int descriptor =
        ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor >= 0) {
      FILE* file = fdopen(descriptor, "w");
      if (!file) ::close(descriptor);
      return file;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

}  // namespace

LogFile& LogFile::instance() { return immortal<LogFile>(); }

void LogFile::checkPath(const char* path) {
  if (path && std::strlen(path) > kMaxPathLength) {
    fail(ErrorCode::InvalidArgument, "Log file path '", path, "' is too long.");
  }
}

void LogFile::open(const char* path) {
  ScopedLock lock(lock_);
  close();
  if (path) {
    BufferStream(path_, kMaxPathLength) << path;
    file_ = std::fopen(path_, "we");
  } else {
    file_ = createInTemporaryDirectory(path_);
  }
  if (!file_) fail(ErrorCode::InvalidArgument, "File '", path_, "' cannot be openned for writing.");
  std::setvbuf(file_, nullptr, _IOLBF, kLineBufferSize);
}

void LogFile::close() noexcept {
  ScopedLock lock(lock_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void LogFile::writeLine(const char* prefix, const char* message) noexcept {
  ScopedLock lock(lock_);
  if (file_) std::fprintf(file_, "%s %s\n", prefix, message);
}

}  // namespace velzo::common
