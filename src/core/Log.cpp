// Logging: the one log function, its sink with size-based rotation, the
// host log callback, and the system information used by the web client's
// user agent. E-mail hiding and escapes of the text are in LogText.cpp.
#include "core/Log.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/LogText.h"
#include "platform/SystemInfo.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMessageBufferSize = 8189;  // at most 8,188 characters
constexpr const char* kDefaultLogName = "varkelapp.log";

const char* levelTag(LogLevel level) {
  switch (level) {
    case LOG_LEVEL_TRACE: return "[TRACE] ";
    case LOG_LEVEL_DEBUG: return "[DEBUG] ";
    case LOG_LEVEL_INFO: return "[INFO] ";
    case LOG_LEVEL_SUCCESS: return "[SUCCESS] ";
    case LOG_LEVEL_ERROR: return "[ERROR] ";
  }
  return "";
}

// The log file as a stream for appending. It is opened through a
// descriptor so that a symbolic link planted at its name is refused rather
// than written through, and only a regular file is taken (a FIFO would
// block the logging threads). Not thread-safe: used under logMutex.
class LogFile {
 public:
  bool open(const std::string& path) {
    close();
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ::close(fd);
      return false;
    }
    // The buffer owns the descriptor from here on and closes it.
    mBuffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out | std::ios::app);
    mStream.rdbuf(mBuffer.get());
    return true;
  }

  // Flushes and closes; the stream is then in a failed state.
  void close() {
    if (mBuffer) mStream.flush();
    mStream.rdbuf(nullptr);
    mBuffer.reset();
  }

  bool isOpen() const { return mBuffer != nullptr && mBuffer->is_open(); }
  std::ostream& stream() { return mStream; }

 private:
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> mBuffer;
  std::ostream mStream{nullptr};
};

// Logger state. Everything but debugLevel is guarded by logMutex.
std::mutex logMutex;
std::atomic<int> debugLevel{0};
std::ostream* s_pOutputStream = &std::cout;
LogFile logFile;
std::string _logFileName;
std::uint64_t maxAllowedToSink = Holvine::kDefaultRotationThreshold;
std::uint64_t logRotationAge = 0;
bool first = false;
long curDate = -1;  // local day number of the last separator line; -1 none
Holvine::DebugLogCallback s_debugLogCallback = nullptr;
Holvine::DebugRotationCallback s_debugRotationCallback = nullptr;
void* rotationHandlerCallbackData = nullptr;
std::string output;
char messageBuffer[kMessageBufferSize];

bool sinkIsStdout() { return s_pOutputStream == &std::cout; }

// Requires logMutex.
const std::string& logFileName() {
  if (_logFileName.empty()) {
    std::error_code ec;
    _logFileName = (fs::current_path(ec) / kDefaultLogName).string();
  }
  return _logFileName;
}

// Requires logMutex. Opens the log file for appending and makes it the sink;
// false when the file cannot be opened or its name is a symbolic link or
// anything but a regular file.
bool openSink() {
  const bool opened = logFile.open(_logFileName);
  s_pOutputStream = &logFile.stream();
  return opened;
}

void notifyRotationTask(Holvine::DebugRotationCallback callback, void* userData,
                        std::string rotatedFile, bool deleteAfter) {
  callback(rotatedFile, userData);
  if (deleteAfter) {
    std::error_code ec;
    fs::remove(rotatedFile, ec);
  }
}

// Requires logMutex. Moves the log file aside as described for the
// rotation count, tells the rotation callback, and reopens the log.
void rotate() {
  logFile.close();
  const fs::path p(logFileName());
  const fs::path base = p.parent_path() / p.stem();
  const std::string ext = p.extension().string();
  auto numbered = [&](std::uint64_t k) {
    return base.string() + "." + std::to_string(k) + ext;
  };
  std::error_code ec;
  std::string rotated;
  const std::uint64_t n = logRotationAge;
  if (n > 0) {
    fs::remove(numbered(n), ec);
    for (std::uint64_t k = n - 1; k >= 1; --k) fs::rename(numbered(k), numbered(k + 1), ec);
    fs::rename(p, numbered(1), ec);
    rotated = numbered(1);
  } else if (s_debugRotationCallback) {
    fs::rename(p, numbered(1), ec);
    rotated = numbered(1);
  }
  if (s_debugRotationCallback && !rotated.empty()) {
    std::thread(notifyRotationTask, s_debugRotationCallback, rotationHandlerCallbackData, rotated,
                n == 0)
        .detach();
  }
  openSink();
}

long localDayNumber(const std::tm& t) {
  return static_cast<long>(t.tm_year) * 400 + t.tm_yday;
}

void appendOffset(std::string& out, long gmtoff) {
  char buf[32];
  const char* sign = gmtoff < 0 ? "-" : "";
  const long a = gmtoff < 0 ? -gmtoff : gmtoff;
  std::snprintf(buf, sizeof buf, "%s%02ld:%02ld:%02ld", sign, a / 3600, (a / 60) % 60, a % 60);
  out += buf;
}

void appendLocalTime(std::string& out, const std::tm& t) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%s-%02d %02d:%02d:%02d", t.tm_year + 1900,
                kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  out += buf;
}

void writeLine(const std::string& line) {
  *s_pOutputStream << line << '\n';
  s_pOutputStream->flush();
}

}  // namespace

void ____debugOut(LogLevel level, const char* /*sourceFile*/, int /*line*/, const char* format,
                  ...) {
  if (debugLevel.load(std::memory_order_relaxed) > level) return;
  try {
    std::lock_guard<std::mutex> lock(logMutex);

    // A file sink that failed earlier gets one reopen before the write.
    if (!sinkIsStdout() && (logFile.stream().fail() || !logFile.isOpen())) openSink();

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);

    if (!s_debugLogCallback) {
      const long today = localDayNumber(local);
      if (!first || today != curDate) {
        *s_pOutputStream << '\n';
        s_pOutputStream->flush();
        curDate = today;
        first = true;
      }
    }

    output.clear();
    output += '[';
    appendLocalTime(output, local);
    output += ' ';
    appendOffset(output, local.tm_gmtoff);
    output += "] ";
    output += levelTag(level);

    va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(messageBuffer, sizeof messageBuffer, format, args);
    va_end(args);
    if (needed < 0) messageBuffer[0] = '\0';
    const bool cut = needed > static_cast<int>(kMessageBufferSize - 1);

    // Hidden before escaping, so an escape never joins an address.
    output += Holvine::detail::escapeControlCharacters(Util::HideEmails(messageBuffer));
    if (cut) output += "...";

    if (s_debugLogCallback) {
      if (s_debugLogCallback(level, output.c_str())) writeLine(output);
    } else {
      writeLine(output);
    }

    // Size check. A file sink in a failed state (for example a full disk
    // or a file that could not be opened) is reopened without rotating, so
    // failures never push the older logs out.
    if (s_pOutputStream->fail()) {
      if (sinkIsStdout()) {
        first = false;
      } else {
        openSink();
      }
      return;
    }
    const std::streamoff pos = s_pOutputStream->tellp();
    if (pos < 0) {
      if (sinkIsStdout()) first = false;
      return;
    }
    if (static_cast<std::uint64_t>(pos) < maxAllowedToSink) return;
    if (sinkIsStdout()) {
      first = false;
      return;
    }
    rotate();
    first = false;
  } catch (...) {
    // Logging never throws to its callers.
  }
}

namespace Holvine {

void setDebugLevel(int level) {
  std::lock_guard<std::mutex> lock(logMutex);
  debugLevel.store(level, std::memory_order_relaxed);
}

int getDebugLevel() { return debugLevel.load(std::memory_order_relaxed); }

bool setDebugOutput(const std::string& path, std::uint64_t threshold, std::uint64_t count) {
  std::lock_guard<std::mutex> lock(logMutex);
  logFile.close();
  s_pOutputStream = &std::cout;
  _logFileName = path;
  if (path.empty()) return true;
  const bool opened = openSink();
  maxAllowedToSink = threshold;
  logRotationAge = count;
  return opened;
}

void resetDebugOutput() {
  std::lock_guard<std::mutex> lock(logMutex);
  first = false;
}

void setRotationThreshosld(const std::uint64_t& threshold) {
  std::lock_guard<std::mutex> lock(logMutex);
  maxAllowedToSink = threshold;
}

void setRotationAge(const std::uint64_t& count) {
  std::lock_guard<std::mutex> lock(logMutex);
  logRotationAge = count;
}

void setDebugLogCallback(DebugLogCallback callback) {
  std::lock_guard<std::mutex> lock(logMutex);
  s_debugLogCallback = callback;
}

void setDebugRotationCallback(DebugRotationCallback callback, void* userData) {
  std::lock_guard<std::mutex> lock(logMutex);
  s_debugRotationCallback = callback;
  rotationHandlerCallbackData = userData;
}

std::string getDebugOutputFilePath() {
  std::lock_guard<std::mutex> lock(logMutex);
  return logFileName();
}

void getSystemInfo(std::string& hardwareModel, std::string& osVersion,
                   std::string& processorName) {
  Platform::SystemInfoReading reading;
  if (!Platform::systemInfoSource().read(reading)) return;
  if (reading.osVersion) osVersion = *reading.osVersion;
  if (reading.hardwareModel) hardwareModel = *reading.hardwareModel;
  if (reading.processorName) processorName = *reading.processorName;
}

}  // namespace Holvine
