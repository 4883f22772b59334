/*
 * Loads the encoder library at run time to test what unloading it and exiting the process do. Its
 * functions are looked up by name in the handle from dlopen. One test checks through /proc/self/fd
 * that dlclose lets go of the log file, the other ends a child process while detached threads keep
 * calling the library.
 */
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <latch>
#include <thread>

#include "velzo_j2k_enc.h"

#define FIND(library, name) \
  reinterpret_cast<decltype(&velzo_j2k_enc_##name)>(dlsym(library, "velzo_j2k_enc_" #name))

namespace {

namespace fs = std::filesystem;

bool isOpen(const fs::path& path) {
  // Given an error code, equivalent answers false instead of throwing when a path cannot be
  // examined.
  std::error_code gone;
  for (const auto& descriptor : fs::directory_iterator("/proc/self/fd")) {
    if (fs::equivalent(descriptor, path, gone)) return true;
  }
  return false;
}

TEST(Loading, UnloadClosesTheLogFileAndForgetsEverything) {
  std::string path = fs::temp_directory_path() / ("velzo-unload-" + std::to_string(getpid()));
  // The failed cfg_destroy of round 0 sets an error, so the null get_last_error of round 1 shows
  // that unloading dropped it.
  for (int round = 0; round < 2; ++round) {
    void* library = dlopen(VELZO_LIBRARY, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(FIND(library, get_last_error)(), nullptr);
    EXPECT_EQ(
        FIND(library, log)(VELZO_J2K_ENC_LOG_INFO, FIND(library, log_callback_file), &path[0]), 0);
    EXPECT_EQ(FIND(library, cfg_destroy)(nullptr), VELZO_J2K_ENC_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(isOpen(path));
    dlclose(library);
    EXPECT_FALSE(isOpen(path));
  }
  fs::remove(path);
}

[[noreturn]] void exitWhileThreadsLog() {
  constexpr int kThreads = 4;
  void* library = dlopen(VELZO_LIBRARY, RTLD_NOW);
  static char path[] = "/dev/null";
  FIND(library, log)(VELZO_J2K_ENC_LOG_DEBUG, FIND(library, log_callback_file), path);
  static std::latch running(kThreads);
  for (int index = 0; index < kThreads; ++index) {
    std::thread([failingCall = FIND(library, cfg_destroy)] {
      failingCall(nullptr);
      running.count_down();
      while (failingCall(nullptr) == VELZO_J2K_ENC_ERROR_INVALID_ARGUMENT) {
      }
      std::abort();
    }).detach();
  }
  // From here on each thread has made a failing call and keeps making them while exit runs.
  running.wait();
  std::exit(0);
}

TEST(LoadingDeathTest, ExitLeavesRunningThreadsUnharmed) {
  EXPECT_EXIT(exitWhileThreadsLog(), testing::ExitedWithCode(0), "");
}

}  // namespace
