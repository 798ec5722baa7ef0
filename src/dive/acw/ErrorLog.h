// The error log of the older dive-data code: "ErrorLog.txt", a text file
// apart from the library's main log that receives failed consistency
// checks and trace lines, each stamped "[seconds.millis]" with the time
// since a start instant. The file is created by the first write of a run
// (emptied unless append mode is set, then started with a banner) and stays
// open until the path changes or the library unloads. Also the mutex,
// scope lock and single-instance holder it uses.
//
// Threads: any thread; every ErrorLogger operation runs under the error
// file's one (non-recursive) mutex, so lines never interleave. Nothing
// here throws; a file that cannot be opened makes writes do nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>

namespace Varkel {

namespace Os {

// A plain (non-recursive) mutex under the older code's names, over
// std::mutex.
class TMutex {
 public:
  // The name is for the reader only.
  explicit TMutex(const char* name = nullptr);
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;
  void obtain();
  void release();

 private:
  std::mutex mMutex;
};

}  // namespace Os

namespace SwToolkit {

// Takes the mutex when made, releases it when it ends.
class TLock {
 public:
  explicit TLock(Os::TMutex& mutex) : mMutex(mutex) { mMutex.obtain(); }
  ~TLock() { mMutex.release(); }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

 private:
  Os::TMutex& mMutex;
};

// The one instance of T, made on first use (safe under concurrent first
// use) and destroyed when the library unloads.
template <typename T>
class TSingleton {
 public:
  static T& instance() {
    static T object;
    return object;
  }
};

}  // namespace SwToolkit

class ErrorLogger {
 public:
  // True at load.
  static bool s_isEnabled;

  static void enable(bool on);
  // Sets the append flag (used by the next opening of the file); answers
  // the previous one.
  static bool setAppendMode(bool on);
  // Writes "reset time", then takes the clock as the new start instant.
  static void resetTimer();
  // Writes the text (which carries its own line end) after the stamp, when
  // it is given and the log is enabled.
  static void debug_trace(const char* text);
  // Writes "VERIFY(<expression>) failed: file: <file after its last
  // backslash>, line: <line>" when enabled. Always false: the caller gives
  // up the checked operation.
  static bool assert_failed(const char* expression, const char* file, int line);
  // Moves the log to path: the new file gets its banner, the old file's
  // lines and an "ErrorLogFile changed" line; the old file stays. Nothing
  // happens without a path or for the current file.
  static void setErrorLogPath(const char* path);

  // "[%d.%03d] " of elapsed milliseconds.
  static std::string stamp(std::uint32_t elapsedMillis);

  // The clock (monotonic milliseconds, modulo 2^32) that stamps and the
  // start instant are read from; null restores the system's. For tests.
  using Clock = std::uint32_t (*)();
  static void setClock(Clock clock);
};

// Collects text and hands it to debug_trace when it ends.
class DebugTrace {
 public:
  DebugTrace() = default;
  ~DebugTrace();
  DebugTrace(const DebugTrace&) = delete;
  DebugTrace& operator=(const DebugTrace&) = delete;
  DebugTrace& operator<<(const char* text);
  DebugTrace& operator<<(std::int32_t value);

 private:
  std::ostringstream mStream;
};

// One trace of the text at once (nothing without a text).
class TraceMark {
 public:
  explicit TraceMark(const char* text);
};

namespace ErrorLogTesting {
// Closes the file and points the log at path without opening it, as at
// load; append mode off. For tests of the lazy first opening.
void restart(const std::string& path);
}  // namespace ErrorLogTesting

}  // namespace Varkel
