// The error log file of the older dive-data code: lazy opening with its
// banner, the stamped lines, the move to another path, and the mutex that
// guards it.
#include "dive/acw/ErrorLog.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace Varkel {

namespace Os {

TMutex::TMutex(const char*) {}
void TMutex::obtain() { mMutex.lock(); }
void TMutex::release() { mMutex.unlock(); }

}  // namespace Os

namespace {

std::uint32_t systemMillis() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

// The error file and its state; every member is guarded by mutex.
struct ErrorFile {
  std::string path = "ErrorLog.txt";
  std::FILE* file = nullptr;
  bool append = false;
  Os::TMutex mutex{"ErrorFile"};
  ErrorLogger::Clock clock = &systemMillis;
  std::uint32_t start = systemMillis();

  ~ErrorFile() { close(); }

  void close() {
    if (file) std::fclose(file);
    file = nullptr;
  }

  std::uint32_t elapsed() const { return clock() - start; }

  // Opens path when no file is open: appended to when the append flag is
  // set and the file exists, else emptied; then the banner.
  bool open() {
    if (file) return true;
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    file = std::fopen(path.c_str(), append && exists ? "a" : "w");
    if (!file) return false;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[64] = {};
    asctime_r(&local, when);
    when[std::strcspn(when, "\n")] = '\0';
    std::fprintf(file, "------------------- Error Log %s -------------------\n", when);
    std::fflush(file);
    return true;
  }

  void write(const std::string& line) {
    if (!open()) return;
    std::fputs((ErrorLogger::stamp(elapsed()) + line).c_str(), file);
    std::fflush(file);
  }
};

ErrorFile& errorFile() { return SwToolkit::TSingleton<ErrorFile>::instance(); }

// The start instant is taken when the library loads.
[[maybe_unused]] const bool gStarted = (errorFile(), true);

}  // namespace

bool ErrorLogger::s_isEnabled = true;

std::string ErrorLogger::stamp(std::uint32_t elapsedMillis) {
  char text[32];
  std::snprintf(text, sizeof text, "[%u.%03u] ", elapsedMillis / 1000u, elapsedMillis % 1000u);
  return text;
}

void ErrorLogger::setClock(Clock clock) {
  ErrorFile& log = errorFile();
  SwToolkit::TLock lock(log.mutex);
  log.clock = clock ? clock : &systemMillis;
}

void ErrorLogger::enable(bool on) {
  ErrorFile& log = errorFile();
  SwToolkit::TLock lock(log.mutex);
  s_isEnabled = on;
}

bool ErrorLogger::setAppendMode(bool on) {
  ErrorFile& log = errorFile();
  SwToolkit::TLock lock(log.mutex);
  const bool previous = log.append;
  log.append = on;
  return previous;
}

void ErrorLogger::resetTimer() {
  debug_trace("reset time\n");
  ErrorFile& log = errorFile();
  SwToolkit::TLock lock(log.mutex);
  log.start = log.clock();
}

void ErrorLogger::debug_trace(const char* text) {
  ErrorFile& log = errorFile();
  SwToolkit::TLock lock(log.mutex);
  if (!text || !s_isEnabled) return;
  log.write(text);
}

bool ErrorLogger::assert_failed(const char* expression, const char* file, int line) {
  ErrorFile& log = errorFile();
  SwToolkit::TLock lock(log.mutex);
  if (!s_isEnabled) return false;
  const char* source = file ? file : "";
  if (const char* slash = std::strrchr(source, '\\')) source = slash + 1;
  char text[64];
  std::snprintf(text, sizeof text, ", line: %d\n", line);
  log.write(std::string("VERIFY(") + (expression ? expression : "") + ") failed: file: " + source +
            text);
  return false;
}

void ErrorLogger::setErrorLogPath(const char* path) {
  ErrorFile& log = errorFile();
  SwToolkit::TLock lock(log.mutex);
  if (!path || !*path || log.path == path) return;
  // Another name of the file in use counts as the same path: emptying it or
  // copying it onto its own end would lose or repeat its lines.
  std::error_code error;
  if (std::filesystem::equivalent(log.path, path, error)) return;

  const std::string old = log.path;
  log.path = path;
  log.close();
  if (!log.open()) return;
  if (std::FILE* in = std::fopen(old.c_str(), "r")) {
    char line[1000];
    while (std::fgets(line, sizeof line, in)) std::fputs(line, log.file);
    std::fclose(in);
  }
  log.write("ErrorLogFile changed '" + old + "' -> '" + log.path + "'\n");
}

DebugTrace::~DebugTrace() {
  try {
    ErrorLogger::debug_trace(mStream.str().c_str());
  } catch (...) {
    // A failing trace must not leave the destructor.
  }
}

DebugTrace& DebugTrace::operator<<(const char* text) {
  if (text) mStream << text;
  return *this;
}

DebugTrace& DebugTrace::operator<<(std::int32_t value) {
  mStream << value;
  return *this;
}

TraceMark::TraceMark(const char* text) {
  if (text) DebugTrace() << text;
}

namespace ErrorLogTesting {
void restart(const std::string& path) {
  ErrorFile& log = errorFile();
  SwToolkit::TLock lock(log.mutex);
  log.close();
  log.path = path;
  log.append = false;
}
}  // namespace ErrorLogTesting

}  // namespace Varkel
