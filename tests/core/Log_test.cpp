// Logging on real files in a temporary directory: line layout, level
// filter, the message cut, e-mail hiding and escapes, separator lines, the host log
// callback and rotation.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "core/Log.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The message part of a log line (after the level tag).
std::string messageOf(const std::string& line) {
  const auto tagEnd = line.find("] ", line.find("] ") + 2);
  return tagEnd == std::string::npos ? line : line.substr(tagEnd + 2);
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Holvine::setDebugLogCallback(nullptr);
    Holvine::setDebugRotationCallback(nullptr, nullptr);
    Holvine::setDebugLevel(LOG_LEVEL_TRACE);
    logPath = (dir / "name.log").string();
    Holvine::setDebugOutput(logPath, 1 << 30, 3);
  }
  void TearDown() override {
    Holvine::setDebugOutput("", Holvine::kDefaultRotationThreshold, 0);
    Holvine::setDebugLogCallback(nullptr);
    Holvine::setDebugRotationCallback(nullptr, nullptr);
  }
  std::vector<std::string> logLines() { return lines(readFile(logPath)); }

  TempDir dir;
  std::string logPath;
};

TEST_F(LogTest, LineLayoutHasLocalTimeOffsetAndLevelTag) {
  HLOG_INFO("hello %d", 42);
  HLOG_ERROR("%s", "bad");
  HLOG_SUCCESS("ok");
  HLOG_DEBUG("dbg");
  HLOG_TRACE("trc");
  const auto got = logLines();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], "");
  const std::regex layout(
      R"(\[\d{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{2} \d{2}:\d{2}:\d{2} -?\d{2}:\d{2}:\d{2}\] \[INFO\] hello 42)");
  EXPECT_TRUE(std::regex_match(got[1], layout)) << got[1];
  EXPECT_NE(got[2].find("] [ERROR] bad"), std::string::npos);
  EXPECT_NE(got[3].find("] [SUCCESS] ok"), std::string::npos);
  EXPECT_NE(got[4].find("] [DEBUG] dbg"), std::string::npos);
  EXPECT_NE(got[5].find("] [TRACE] trc"), std::string::npos);
}

TEST_F(LogTest, UtcOffsetFollowsTheTimeZone) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  const struct {
    const char* tz;
    const char* offset;
  } cases[] = {{"UTC0", " 00:00:00] "},
               {"XST-2", " 02:00:00] "},
               {"XST5", " -05:00:00] "},
               {"XST-5:30", " 05:30:00] "}};
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    HLOG_INFO("tz");
    EXPECT_NE(logLines().back().find(c.offset), std::string::npos) << c.tz;
  }
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(LogTest, LevelFilterDropsLowerLevels) {
  Holvine::setDebugLevel(LOG_LEVEL_INFO);
  EXPECT_EQ(Holvine::getDebugLevel(), LOG_LEVEL_INFO);
  HLOG_DEBUG("hidden");
  HLOG_TRACE("hidden");
  EXPECT_EQ(readFile(logPath), "");
  HLOG_INFO("shown");
  EXPECT_EQ(messageOf(logLines().back()), "shown");
  Holvine::setDebugLevel(5);
  HLOG_ERROR("suppressed");
  EXPECT_EQ(messageOf(logLines().back()), "shown");
}

TEST_F(LogTest, LongMessagesAreCutAt8188Characters) {
  const std::string exact(8188, 'a');
  HLOG_INFO("%s", exact.c_str());
  EXPECT_EQ(messageOf(logLines().back()), exact);

  const std::string longer(9000, 'b');
  HLOG_INFO("%s", longer.c_str());
  EXPECT_EQ(messageOf(logLines().back()), std::string(8188, 'b') + "...");

  const std::string oneOver(8189, 'c');
  HLOG_INFO("%s", oneOver.c_str());
  EXPECT_EQ(messageOf(logLines().back()), std::string(8188, 'c') + "...");
}

TEST_F(LogTest, EmailsInMessagesAreHidden) {
  HLOG_INFO("login of %s failed", "diver@example.org");
  EXPECT_EQ(messageOf(logLines().back()), "login of *** failed");
}

// A logged text cannot start a line of its own: its control characters
// arrive escaped, after the addresses in it were hidden.
TEST_F(LogTest, ControlCharactersInMessagesAreEscaped) {
  Holvine::resetDebugOutput();
  HLOG_INFO("name %s", "x\n[2026-Jan-01 00:00:00 00:00:00] [ERROR] forged\r\x1b[2K");
  HLOG_INFO("user\n%s\tend", "diver@example.org");
  const auto got = logLines();
  ASSERT_EQ(got.size(), 3u);  // the separator line and two messages
  EXPECT_EQ(messageOf(got[1]),
            "name x\\n[2026-Jan-01 00:00:00 00:00:00] [ERROR] forged\\r\\x1b[2K");
  EXPECT_EQ(messageOf(got[2]), "user\\n***\\tend");
}

TEST_F(LogTest, SeparatorLineAfterSelectingAndResettingTheOutput) {
  HLOG_INFO("one");
  HLOG_INFO("two");
  Holvine::resetDebugOutput();
  HLOG_INFO("three");
  const auto got = logLines();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "");
  EXPECT_EQ(messageOf(got[1]), "one");
  EXPECT_EQ(messageOf(got[2]), "two");
  EXPECT_EQ(got[3], "");
  EXPECT_EQ(messageOf(got[4]), "three");
}

std::vector<std::string>* gSeen = nullptr;
bool gPass = true;
bool recordLine(LogLevel, const char* line) {
  gSeen->push_back(line);
  return gPass;
}

TEST_F(LogTest, HostCallbackSeesLinesAndDecidesWhatIsWritten) {
  std::vector<std::string> seen;
  gSeen = &seen;
  Holvine::setDebugLogCallback(recordLine);
  Holvine::resetDebugOutput();
  gPass = true;
  HLOG_INFO("kept");
  gPass = false;
  HLOG_INFO("dropped");
  Holvine::setDebugLogCallback(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(messageOf(seen[0]), "kept");
  EXPECT_EQ(messageOf(seen[1]), "dropped");
  const auto got = logLines();  // no separator lines with a callback
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(messageOf(got[0]), "kept");
  gSeen = nullptr;
}

TEST_F(LogTest, RotationKeepsThreeNumberedFiles) {
  const std::string base = (dir / "name").string();
  Holvine::setDebugOutput(logPath, 100, 3);
  const std::string filler(120, 'x');
  // Each message crosses the threshold, so each file holds one message.
  for (int i = 1; i <= 5; ++i) HLOG_INFO("m%d %s", i, filler.c_str());
  HLOG_INFO("current");

  auto messageIn = [&](const std::string& file) {
    const auto got = lines(readFile(file));
    return got.size() == 2 ? messageOf(got[1]).substr(0, 2) : std::string("?");
  };
  EXPECT_EQ(messageIn(base + ".1.log"), "m5");
  EXPECT_EQ(messageIn(base + ".2.log"), "m4");
  EXPECT_EQ(messageIn(base + ".3.log"), "m3");
  EXPECT_FALSE(fs::exists(base + ".4.log"));
  const auto current = logLines();
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[0], "");  // a new file starts with an empty line
  EXPECT_EQ(messageOf(current[1]), "current");
}

TEST_F(LogTest, RotationWaitsForTheThreshold) {
  Holvine::setDebugOutput(logPath, 100000, 3);
  for (int i = 0; i < 20; ++i) HLOG_INFO("short %d", i);
  EXPECT_FALSE(fs::exists(dir / "name.1.log"));
}

struct RotationProbe {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> files;
  bool existedDuringCallback = false;
};

void onRotated(const std::string& file, void* data) {
  auto* probe = static_cast<RotationProbe*>(data);
  std::lock_guard<std::mutex> lock(probe->mutex);
  probe->existedDuringCallback = fs::exists(file);
  probe->files.push_back(file);
  probe->cv.notify_all();
}

TEST_F(LogTest, CountZeroHandsTheRotatedFileToTheCallbackAndDeletesIt) {
  RotationProbe probe;
  Holvine::setDebugRotationCallback(onRotated, &probe);
  Holvine::setDebugOutput(logPath, 50, 0);
  HLOG_INFO("%s", std::string(80, 'z').c_str());
  const std::string rotated = (dir / "name.1.log").string();
  {
    std::unique_lock<std::mutex> lock(probe.mutex);
    ASSERT_TRUE(probe.cv.wait_for(lock, std::chrono::seconds(30), [&] { return !probe.files.empty(); }));
    EXPECT_EQ(probe.files[0], rotated);
    EXPECT_TRUE(probe.existedDuringCallback);
  }
  // The notification thread deletes the file after the callback returns.
  for (int i = 0; i < 3000 && fs::exists(rotated); ++i) usleep(10000);
  EXPECT_FALSE(fs::exists(rotated));
  Holvine::setDebugRotationCallback(nullptr, nullptr);
}

TEST_F(LogTest, FailedSinkDoesNotPushOlderLogsOut) {
  // The disk is full: a file size limit of one byte below what the log
  // holds makes every write fail (EFBIG instead of the signal).
  const fs::path full = dir / "full.log";
  writeFile(full, "kept");
  for (int k = 1; k <= 3; ++k) writeFile(dir / ("full." + std::to_string(k) + ".log"), "old " + std::to_string(k));
  Holvine::setDebugOutput(full.string(), 1, 3);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  for (int i = 0; i < 5; ++i) HLOG_ERROR("disk full %d", i);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  Holvine::setDebugOutput("", 1, 0);
  for (int k = 1; k <= 3; ++k)
    EXPECT_EQ(readFile(dir / ("full." + std::to_string(k) + ".log")), "old " + std::to_string(k));
  EXPECT_EQ(readFile(full), "kept");
}

TEST_F(LogTest, LinkAtTheLogNameIsNeverWrittenThrough) {
  // A link planted at the log's name, pointing at a file elsewhere (or at
  // a device): the output is refused and the target stays as it was.
  TempDir elsewhere;
  const fs::path target = elsewhere / "target.txt";
  writeFile(target, "target");
  const fs::path link = dir / "planted.log";
  fs::create_symlink(target, link);
  const fs::path danglingTarget = elsewhere / "created-by-the-log.txt";
  const fs::path dangling = dir / "dangling.log";
  fs::create_symlink(danglingTarget, dangling);
  for (const fs::path& name : {link, dangling}) {
    EXPECT_FALSE(Holvine::setDebugOutput(name.string(), 1 << 20, 3)) << name;
    HLOG_ERROR("through the link %s", name.c_str());
    EXPECT_TRUE(fs::is_symlink(name)) << name;
  }
  Holvine::setDebugOutput(logPath, 1 << 30, 3);
  EXPECT_EQ(readFile(target), "target");
  EXPECT_FALSE(fs::exists(danglingTarget));
  // Nor is a FIFO or another file that is not a regular one taken.
  const fs::path fifo = dir / "fifo.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(Holvine::setDebugOutput(fifo.string(), 1 << 20, 3));
  EXPECT_TRUE(Holvine::setDebugOutput(logPath, 1 << 30, 3));
}

TEST_F(LogTest, SinkThatCannotBeOpenedLogsNothingAndRecovers) {
  const fs::path missingDir = dir / "missing" / "x.log";
  Holvine::setDebugOutput(missingDir.string(), 1 << 20, 3);
  HLOG_INFO("lost");
  fs::create_directories(missingDir.parent_path());
  HLOG_INFO("after the directory exists");
  Holvine::setDebugOutput(logPath, 1 << 30, 3);
  EXPECT_NE(readFile(missingDir).find("after the directory exists"), std::string::npos);
}

TEST_F(LogTest, OutputPathDefaultsToTheWorkingDirectory) {
  EXPECT_EQ(Holvine::getDebugOutputFilePath(), logPath);
  Holvine::setDebugOutput("", 100, 3);
  EXPECT_EQ(Holvine::getDebugOutputFilePath(), (fs::current_path() / "varkelapp.log").string());
}

TEST_F(LogTest, TextFormNeverReadsTheTextAsAFormat) {
  const char* deviceName = "Dive %s %n %x";
  HLOG_TEXT(LOG_LEVEL_INFO, deviceName);
  EXPECT_EQ(messageOf(logLines().back()), "Dive %s %n %x");
}

}  // namespace
