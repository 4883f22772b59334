#include "common/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/error.h"
#include "common/immortal.h"
#include "common/platform/system.h"

namespace velzo::common {
namespace {

constexpr size_t kMaxDirectoryLength = 960;
constexpr size_t kLineBufferSize = 512;

void writeDefaultPath(BufferStream& path) {
  const ErrorText directory(getTempPath(), '/');
  if (directory.view().size() > kMaxDirectoryLength) {
    fail(ErrorCode::InvalidArgument, "Temporary directory path '", directory.view(),
         "' is too long.");
  }
  char time[32];
  const std::tm now = getLocalTime().calendar;
  std::strftime(time, sizeof(time), "%Y%m%d%H%M%S", &now);
  path.write(directory.view(), "velzo_j2k_enc_", time, ".log");
}

// Anyone can guess the name and put something there first, so only a plain file of our own with no
// other name is truncated. O_NONBLOCK keeps a planted pipe from blocking the open.
FILE* openInSharedDirectory(const char* path) {
  const int descriptor =
      ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (descriptor < 0) return nullptr;
  struct stat status {};
  const bool ours = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                    status.st_uid == geteuid() && status.st_nlink == 1;
  FILE* file = ours && ftruncate(descriptor, 0) == 0 ? fdopen(descriptor, "w") : nullptr;
  if (!file) ::close(descriptor);
  return file;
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
  BufferStream stored(path_, kMaxPathLength);
  if (path) {
    stored << path;
    file_ = std::fopen(path_, "we");
  } else {
    writeDefaultPath(stored);
    file_ = openInSharedDirectory(path_);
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
