// The error log of the older dive-data code in a temporary directory: the
// banner and the emptying or appending first opening, the stamps from a
// test clock, the source file names, the switch, the move to another
// path, the traces, and lines from several threads.
#include "dive/acw/ErrorLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;
using Varkel::ErrorLogger;

// Atomic because the clock is a plain function that the logger may call from several threads at
// once, as in the last test.
std::atomic<std::uint32_t> gNow{0};
std::uint32_t testClock() { return gNow.load(); }

std::vector<std::string> lines(const fs::path& file) {
  std::vector<std::string> result;
  std::istringstream in(readFile(file));
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Matches only the shape of the banner, since its date is the real one and differs from run to
// run. A day below 10 may be padded with a space or a zero.
bool isBanner(const std::string& line) {
  // "------------------- Error Log Thu Dec 31 13:03:10 2026 -------------------"
  static const std::regex banner(
      "------------------- Error Log [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d "
      "\\d{4} -------------------");
  return std::regex_match(line, banner);
}

// The logger's path, clock, switch and timer are static and outlive a test, so the fixture puts
// them into a known state before each test and back afterwards.
class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = dir.path() / "ErrorLog.txt";
    // Becomes the timer's start through resetTimer() below, so a test that sets the clock to 1000
    // + n expects a stamp of n milliseconds.
    gNow = 1000;
    ErrorLogger::setClock(&testClock);
    // The restart's trace line goes to a file of its own.
    Varkel::ErrorLogTesting::restart((dir.path() / "setup.txt").string());
    // Has to run between the two restarts: it writes a trace line, which would otherwise create
    // the log file that several tests expect to be absent or to fill themselves.
    ErrorLogger::resetTimer();
    Varkel::ErrorLogTesting::restart(file.string());
    ErrorLogger::enable(true);
  }
  void TearDown() override {
    // A test may have switched the log off, and the switch is shared by the whole program.
    ErrorLogger::enable(true);
    ErrorLogger::setClock(nullptr);
    Varkel::ErrorLogTesting::restart((dir.path() / "unused.txt").string());
  }

  TempDir dir;
  fs::path file;
};

// The stamp is whole seconds, a point and the remaining milliseconds padded to three digits: 5
// gives 0.005. The largest 32-bit value shows that the number is treated as unsigned.
TEST(ErrorLogStamp, SecondsAndMilliseconds) {
  const struct {
    std::uint32_t millis;
    const char* text;
  } cases[] = {
      {61234, "[61.234] "}, {5, "[0.005] "}, {0, "[0.000] "}, {1000, "[1.000] "},
      {4294967295u, "[4294967.295] "},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorLogger::stamp(c.millis), c.text) << c.millis;
}

TEST_F(ErrorLogTest, FirstFailedCheckEmptiesAnOlderFileAndStartsWithTheBanner) {
  writeFile(file, "line of an older run\n");
  gNow = 1000 + 61234;
  // The answer is false whether or not anything is written, so a caller can use the call as the
  // value of a failed check. The directory is cut off after the last backslash.
  EXPECT_FALSE(ErrorLogger::assert_failed("a < b", "C:\\work\\src\\Profile.cpp", 42));
  const auto text = lines(file);
  ASSERT_EQ(text.size(), 2u);
  EXPECT_TRUE(isBanner(text[0])) << text[0];
  EXPECT_EQ(text[1], "[61.234] VERIFY(a < b) failed: file: Profile.cpp, line: 42");

  gNow = 1000 + 61234 + 5;
  ErrorLogger::assert_failed("x", "src/dive/Profile.cpp", 7);
  EXPECT_EQ(lines(file).back(), "[61.239] VERIFY(x) failed: file: src/dive/Profile.cpp, line: 7")
      << "forward slashes only: the whole text";
}

TEST_F(ErrorLogTest, AppendModePutsTheBannerAndLineAtTheEnd) {
  writeFile(file, "line of an older run\n");
  // setAppendMode returns the previous setting, which is why switching on answers false here and
  // switching off below answers true.
  EXPECT_FALSE(ErrorLogger::setAppendMode(true));
  gNow = 1005;
  // The path ends in a backslash, so nothing is left after the last one and the line carries an
  // empty file name.
  ErrorLogger::assert_failed("ok", "a\\b\\", 1);
  EXPECT_TRUE(ErrorLogger::setAppendMode(false));
  const auto text = lines(file);
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[0], "line of an older run");
  EXPECT_TRUE(isBanner(text[1]));
  EXPECT_EQ(text[2], "[0.005] VERIFY(ok) failed: file: , line: 1");
}

// Append mode must not depend on the file being there: a missing one is created and begins with
// the banner as usual.
TEST_F(ErrorLogTest, AppendModeWithoutAFileCreatesOne) {
  ErrorLogger::setAppendMode(true);
  ErrorLogger::debug_trace("first\n");
  ErrorLogger::setAppendMode(false);
  const auto text = lines(file);
  ASSERT_EQ(text.size(), 2u);
  EXPECT_TRUE(isBanner(text[0]));
  EXPECT_EQ(text[1], "[0.000] first");
}

TEST_F(ErrorLogTest, DisabledLogWritesNothingAndStillAnswersFalse) {
  ErrorLogger::enable(false);
  EXPECT_FALSE(ErrorLogger::assert_failed("x", "f", 1));
  ErrorLogger::debug_trace("trace\n");
  Varkel::TraceMark("mark\n");
  EXPECT_FALSE(ErrorLogger::s_isEnabled);
  EXPECT_FALSE(fs::exists(file)) << "no write, no file";
}

TEST_F(ErrorLogTest, ResetTimerTracesWithTheOldStartThenRestarts) {
  // The timer started at 1000, so the reset's own line is stamped 2.500: it is written before the
  // start moves to 3500. The next line then counts from the new start.
  gNow = 3500;
  ErrorLogger::resetTimer();
  gNow = 3500 + 61234;
  ErrorLogger::debug_trace("after\n");
  const auto text = lines(file);
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[1], "[2.500] reset time");
  EXPECT_EQ(text[2], "[61.234] after");
}

TEST_F(ErrorLogTest, TracesAndMarks) {
  // A null text is turned away before the file is opened; otherwise the banner alone would already
  // have created it.
  Varkel::TraceMark(nullptr);
  EXPECT_FALSE(fs::exists(file)) << "a mark without text writes nothing";
  ErrorLogger::debug_trace(nullptr);
  EXPECT_FALSE(fs::exists(file));
  Varkel::TraceMark("mark\n");
  { Varkel::DebugTrace() << "count " << -12 << " of " << nullptr << "\n"; }
  ErrorLogger::debug_trace("no line end");
  const std::string text = readFile(file);
  // Searching from a line end onwards skips the banner, whose date is not known. The null pointer
  // in the stream adds no text, which leaves the blank after "of".
  EXPECT_NE(text.find("\n[0.000] mark\n[0.000] count -12 of \n[0.000] no line end"),
            std::string::npos)
      << text;
}

TEST_F(ErrorLogTest, MovingTheLogCopiesTheOldLinesAndLeavesTheOldFile) {
  ErrorLogger::assert_failed("first", "f.cpp", 1);
  const std::string before = readFile(file);

  // The current path, null and an empty text are no moves: each leaves the file as it was, without
  // a line about a change.
  ErrorLogger::setErrorLogPath(file.string().c_str());  // the current path
  ErrorLogger::setErrorLogPath(nullptr);
  ErrorLogger::setErrorLogPath("");
  EXPECT_EQ(readFile(file), before);

  const fs::path moved = dir.path() / "moved.txt";
  writeFile(moved, "stale\n");  // emptied: append mode is off
  gNow = 1000 + 2001;
  ErrorLogger::setErrorLogPath(moved.string().c_str());
  ErrorLogger::assert_failed("second", "f.cpp", 2);

  EXPECT_EQ(readFile(file), before) << "the old file stays as it was";
  const auto text = lines(moved);
  // The five lines are the new file's banner, the two lines copied from the old file, the note
  // about the move and the line written after it. The stale line is gone.
  ASSERT_EQ(text.size(), 5u);
  EXPECT_TRUE(isBanner(text[0]));
  EXPECT_TRUE(isBanner(text[1])) << "the old file's lines, its banner included";
  EXPECT_EQ(text[2], "[0.000] VERIFY(first) failed: file: f.cpp, line: 1");
  EXPECT_EQ(text[3], "[2.001] ErrorLogFile changed '" + file.string() + "' -> '" +
                         moved.string() + "'");
  EXPECT_EQ(text[4], "[2.001] VERIFY(second) failed: file: f.cpp, line: 2");
}

TEST_F(ErrorLogTest, AnotherNameOfTheCurrentFileIsTheSamePath) {
  ErrorLogger::assert_failed("kept", "f.cpp", 1);
  const std::string before = readFile(file);
  // The text differs from the current path but names the same file. Treating it as a move would
  // empty the log with append mode off and copy the file onto itself with it on, so both settings
  // are tried.
  const fs::path alias = dir.path() / "." / "ErrorLog.txt";
  ErrorLogger::setErrorLogPath(alias.string().c_str());
  ErrorLogger::setAppendMode(true);
  ErrorLogger::setErrorLogPath(alias.string().c_str());
  ErrorLogger::setAppendMode(false);
  ErrorLogger::debug_trace("still here\n");
  EXPECT_EQ(readFile(file), before + "[0.000] still here\n")
      << "neither emptied nor copied onto itself";
}

TEST_F(ErrorLogTest, UnopenablePathWritesNothing) {
  const fs::path missing = dir.path() / "missing";
  // The directory does not exist and the logger must not create it. The line is lost, but the
  // failure is not remembered: once the directory is there, the next write opens the file with its
  // banner.
  Varkel::ErrorLogTesting::restart((missing / "ErrorLog.txt").string());
  EXPECT_FALSE(ErrorLogger::assert_failed("x", "f", 1));
  EXPECT_FALSE(fs::exists(missing));
  fs::create_directory(missing);
  ErrorLogger::debug_trace("later\n");
  const auto text = lines(missing / "ErrorLog.txt");
  ASSERT_EQ(text.size(), 2u) << "the next write tries again";
  EXPECT_EQ(text[1], "[0.000] later");
}

TEST_F(ErrorLogTest, LinesFromThreadsNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        ErrorLogger::assert_failed(("thread" + std::to_string(t)).c_str(), "f.cpp", i);
    });
  for (auto& thread : threads) thread.join();
  const auto text = lines(file);
  // One banner and 4 * 200 lines make 801. A second banner would mean that two threads had both
  // performed the first opening. The order of the threads' lines is left open; only whole lines
  // are demanded.
  ASSERT_EQ(text.size(), 1u + kThreads * kLines);
  const std::regex line("\\[0\\.000\\] VERIFY\\(thread[0-3]\\) failed: file: f\\.cpp, line: \\d+");
  for (std::size_t i = 1; i < text.size(); ++i) EXPECT_TRUE(std::regex_match(text[i], line)) << i;
}

}  // namespace
