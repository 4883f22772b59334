// Collects the library's log lines for as long as it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "velzo_j2k_enc.h"

namespace velzo::test {

// The log holds this object's address, which stays good because the mutex makes the class neither
// copyable nor movable.
class LogCapture {
 public:
  struct Line {
    uint32_t level;
    std::string message;
    velzo_j2k_enc_ctx* context;
    int32_t kind;
    void* object;
  };

  explicit LogCapture(uint32_t level) {
    velzo_j2k_enc_log(level, append, this);
    // Drops whatever arrived during registration, so that a test starts with an empty list.
    take();
  }
  ~LogCapture() { velzo_j2k_enc_log(VELZO_J2K_ENC_LOG_SILENT, nullptr, nullptr); }

  // The lines since the last call.
  std::vector<Line> take() {
    std::lock_guard lock(mutex_);
    // The move empties the member before the lock is released, so no line is lost or returned
    // twice.
    return std::move(lines_);
  }

  std::vector<std::string> takeMessages() {
    std::vector<std::string> messages;
    for (Line& line : take()) messages.push_back(std::move(line.message));
    return messages;
  }

 private:
  static void append(void* self, uint32_t level, const char* message, int32_t,
                     velzo_j2k_enc_ctx* context, int32_t kind, void* object) {
    auto& capture = *static_cast<LogCapture*>(self);
    std::lock_guard lock(capture.mutex_);
    // Copies the text but keeps the context and object as bare pointers.
    capture.lines_.push_back({level, message, context, kind, object});
  }

  std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace velzo::test
