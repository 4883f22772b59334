#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <thread>

#include "common/api_call.h"
#include "common/log_file.h"
#include "tests/support/log_capture.h"

namespace velzo::common {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Key;
using testing::MatchesRegex;

std::string contents(const fs::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

class LogFileTest : public testing::Test {
 protected:
  LogFileTest() {
    fs::create_directory(folder_);
    setenv("TMPDIR", (folder_.string() + "//").c_str(), 1);
  }
  ~LogFileTest() override {
    velzo_j2k_enc_log(0, nullptr, nullptr);
    unsetenv("TMPDIR");
    fs::remove_all(folder_);
  }

  static int logToFile(const char* path) {
    return velzo_j2k_enc_log(VELZO_J2K_ENC_LOG_INFO, velzo_j2k_enc_log_callback_file,
                             const_cast<char*>(path));
  }

  const fs::path folder_ = fs::temp_directory_path() / ("velzo-log-" + std::to_string(getpid()));
};

TEST_F(LogFileTest, HoldsTimestampedLinesBetweenGreetingAndGoodbye) {
  ASSERT_EQ(logToFile(nullptr), 0);
  GlobalLogger().warning("careful");
  GlobalLogger().debug("unseen");
  velzo_j2k_enc_log(0, nullptr, nullptr);

  const fs::path path = *fs::directory_iterator(folder_);
  EXPECT_THAT(path.filename().string(), MatchesRegex("velzo_j2k_enc_[0-9]{14}.log"));
  const std::string stamp = "[0-9-]{10} [0-9:]{8}\\.[0-9]{3} \\[thread-[0-9]{3}\\] ";
  const std::string details = " \\(level: INFO, file: " + path.string() + "\\)\\.\n";
  EXPECT_THAT(contents(path), MatchesRegex(stamp + "INFO  Encoder file logger configured" +
                                           details + stamp + "WARN  careful\n" + stamp +
                                           "INFO  Encoder file logger closed" + details));
}

// Whoever logs first in a second, in this process or another, keeps the name and its lines; the
// next one takes a number.
TEST_F(LogFileTest, ALaterLogOfTheSameSecondTakesTheNextName) {
  const auto logOnce = [&](const char* line) {
    const int result = logToFile(nullptr);
    GlobalLogger().warning(line);
    velzo_j2k_enc_log(0, nullptr, nullptr);
    return result;
  };
  ASSERT_EQ(logOnce("first"), 0);
  ASSERT_EQ(logOnce("second"), 0);
  const pid_t child = fork();
  if (child == 0) _exit(logOnce("third"));
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);

  std::map<std::string, std::string> logs;
  for (const fs::path& path : fs::directory_iterator(folder_)) {
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    logs[path.filename()] = contents(path);
  }
  ASSERT_EQ(logs.size(), 3u);
  auto log = logs.begin();
  for (const char* line : {"first", "second", "third"}) {
    EXPECT_THAT(log++->second, HasSubstr(std::string("WARN  ") + line + "\n"));
  }
  // Unless a second has passed in between.
  const std::string stem = logs.begin()->first.substr(0, std::strlen("velzo_j2k_enc_") + 14);
  if (logs.rbegin()->first.starts_with(stem)) {
    EXPECT_THAT(logs, ElementsAre(Key(stem + ".log"), Key(stem + "_1.log"), Key(stem + "_2.log")));
  }
}

TEST_F(LogFileTest, NeverWritesThroughAPlantedLink) {
  const fs::path victim = folder_ / "victim";
  std::ofstream(victim) << "precious";
  const auto plant = [&](bool symbolic, int seconds, int numbers) {
    for (time_t moment = time(nullptr), end = moment + seconds; moment < end; ++moment) {
      char stem[64];
      strftime(stem, sizeof stem, "velzo_j2k_enc_%Y%m%d%H%M%S", localtime(&moment));
      for (int number = 0; number < numbers; ++number) {
        std::string name = stem;
        if (number > 0) name += '_' + std::to_string(number);
        name += ".log";
        fs::remove(folder_ / name);
        symbolic ? fs::create_symlink(victim, folder_ / name)
                 : fs::create_hard_link(victim, folder_ / name);
      }
    }
  };
  for (const bool symbolic : {true, false}) {
    plant(symbolic, 60, 1);
    ASSERT_EQ(logToFile(nullptr), 0);
    EXPECT_THAT(LogFile::instance().path(), MatchesRegex(".*velzo_j2k_enc_[0-9]{14}_[0-9]+\\.log"));
    EXPECT_EQ(contents(victim), "precious");
  }
  // Every name of the second is taken.
  velzo_j2k_enc_log(0, nullptr, nullptr);
  plant(true, 2, 1000);
  EXPECT_EQ(logToFile(nullptr), VELZO_J2K_ENC_ERROR_INVALID_ARGUMENT);
  EXPECT_THAT(getLastErrorMessage(), testing::EndsWith("_999.log' cannot be openned for writing."));
  EXPECT_EQ(contents(victim), "precious");
}

TEST_F(LogFileTest, RefusesPathsThatAreTooLong) {
  EXPECT_EQ(logToFile(std::string(1024, 'a').c_str()), VELZO_J2K_ENC_ERROR_INVALID_ARGUMENT);
  EXPECT_THAT(getLastErrorMessage(), testing::EndsWith("' is too long."));
  setenv("TMPDIR", std::string(960, 'a').c_str(), 1);
  EXPECT_EQ(logToFile(nullptr), VELZO_J2K_ENC_ERROR_INVALID_ARGUMENT);
  EXPECT_THAT(getLastErrorMessage(), testing::StartsWith("Temporary directory path 'aaa"));
}

TEST(Logging, ConsoleLinesNameLevelAndObjectOnTheRightStream) {
  auto* context = reinterpret_cast<velzo_j2k_enc_ctx*>(0xC0);
  void* object = reinterpret_cast<void*>(0xAB);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  velzo_j2k_enc_log_callback_std(nullptr, 20, "a", 1, nullptr, 1, object);
  velzo_j2k_enc_log_callback_std(nullptr, 55, "b", 12, context, 2, object);
  velzo_j2k_enc_log_callback_std(nullptr, 150, "%s", 1234, nullptr, 0, object);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[thread-001] WARN  cfg(00000000000000AB) a\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[thread-012] 55    ctx(00000000000000C0) img(00000000000000AB) b\n"
            "[thread-1234] DEV49 %s\n");
}

TEST(Logging, EachLoggerSaysHelloAndGoodbyeAtItsOwnLevel) {
  test::LogCapture log(VELZO_J2K_ENC_LOG_INFO);
  const LoggerSettings capture = GlobalLogger::settings();
  testing::internal::CaptureStdout();
  velzo_j2k_enc_log(55, velzo_j2k_enc_log_callback_std, nullptr);
  velzo_j2k_enc_log(101, capture.callback, capture.customData);
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              MatchesRegex(".* INFO  Encoder console logger configured \\(level: 55\\)\\.\n"
                           ".* INFO  Encoder console logger closed \\(level: 55\\)\\.\n"));
  const LogLine closed("Encoder callback logger closed (level: INFO, callback: ", capture.callback,
                       ").");
  const LogLine configured("Encoder callback logger configured (level: DEV0, callback: ",
                           capture.callback, ", custom-data: ", capture.customData, ").");
  EXPECT_THAT(log.takeMessages(), ElementsAre(closed.view(), configured.view()));
}

TEST(Logging, CutsLongLines) {
  test::LogCapture log(VELZO_J2K_ENC_LOG_ERROR);
  GlobalLogger().error(std::string(5000, 'x'));
  EXPECT_THAT(log.takeMessages(), ElementsAre(std::string(4095, 'x')));

  // A finished text keeps all it says, in messages that end at line feeds where they can.
  GlobalLogger().log(LogLevel::Error, ("a\n" + std::string(5000, 'y') + "\nb").c_str());
  EXPECT_THAT(log.takeMessages(),
              ElementsAre("a", std::string(4095, 'y'), std::string(905, 'y') + "\nb"));
  // Cut at its last line feed, it sends no empty message.
  GlobalLogger().log(LogLevel::Error, (std::string(4095, 'z') + "\n").c_str());
  EXPECT_THAT(log.takeMessages(), ElementsAre(std::string(4095, 'z')));
}

template <int kIdentity>
void expectOwnData(void* data, uint32_t, const char*, int32_t, velzo_j2k_enc_ctx*, int32_t, void*) {
  EXPECT_EQ(*static_cast<int*>(data), kIdentity);
}

TEST(Logging, NeverMixesOldAndNewSettings) {
  std::jthread talker([](std::stop_token stop) {
    while (!stop.stop_requested()) GlobalLogger().error("line");
  });
  static int identities[] = {0, 1};
  for (int round = 0; round < 2000; ++round) {
    velzo_j2k_enc_log(VELZO_J2K_ENC_LOG_ERROR, expectOwnData<0>, &identities[0]);
    velzo_j2k_enc_log(VELZO_J2K_ENC_LOG_ERROR, expectOwnData<1>, &identities[1]);
    velzo_j2k_enc_log(VELZO_J2K_ENC_LOG_ERROR, nullptr, nullptr);
  }
}

// Lines that ask for it hold their thread inside the callback until they are let go.
struct Gate {
  std::atomic<bool> entered = false;
  std::atomic<bool> open = false;
  std::atomic<int> replacedFromInside = -1;

  static void callback(void* data, uint32_t, const char* message, int32_t, velzo_j2k_enc_ctx*,
                       int32_t, void*) {
    auto& gate = *static_cast<Gate*>(data);
    if (std::string_view(message) == "replace") {
      gate.replacedFromInside = velzo_j2k_enc_log(VELZO_J2K_ENC_LOG_SILENT, nullptr, nullptr);
    }
    if (std::string_view(message) != "hold") return;
    gate.entered = true;
    while (!gate.open) std::this_thread::yield();
  }
};

TEST(Logging, AReplacementWaitsForTheCallbackThatIsRunning) {
  Gate gate;
  ASSERT_EQ(velzo_j2k_enc_log(VELZO_J2K_ENC_LOG_INFO, Gate::callback, &gate), 0);
  GlobalLogger().info("replace");
  EXPECT_EQ(gate.replacedFromInside, VELZO_J2K_ENC_ERROR_INVALID_STATE);

  std::thread holder([] { GlobalLogger().info("hold"); });
  while (!gate.entered) std::this_thread::yield();
  std::atomic<bool> replaced = false;
  std::thread replacer([&] {
    EXPECT_EQ(velzo_j2k_enc_log(VELZO_J2K_ENC_LOG_SILENT, nullptr, nullptr), 0);
    replaced = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(replaced);
  gate.open = true;
  holder.join();
  replacer.join();
  EXPECT_TRUE(replaced);
}

}  // namespace
}  // namespace velzo::common
