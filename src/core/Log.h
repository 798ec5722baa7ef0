// The library's one logging function and its settings. Every message goes
// through ____debugOut: it filters by level (before taking the lock),
// prefixes local time, UTC offset and level tag, hides e-mail addresses,
// cuts long messages and writes to the selected sink with rotation.
//
// Formats are always literals checked by the compiler; outside text
// (device names, paths, exception texts) goes through "%s" or HLOG_TEXT,
// never as a format.
#pragma once

#include <cstdint>
#include <string>

#include "core/LogText.h"

enum LogLevel : int {
  LOG_LEVEL_TRACE = 0,
  LOG_LEVEL_DEBUG = 1,
  LOG_LEVEL_INFO = 2,
  LOG_LEVEL_SUCCESS = 3,
  LOG_LEVEL_ERROR = 4,
};

// Writes one message. Never throws; formatting and file errors are not
// reported. Any thread; takes the one log lock for the whole call.
void ____debugOut(LogLevel level, const char* sourceFile, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define HLOG(level, ...) ____debugOut((level), __FILE__, __LINE__, __VA_ARGS__)
#define HLOG_TRACE(...) HLOG(LOG_LEVEL_TRACE, __VA_ARGS__)
#define HLOG_DEBUG(...) HLOG(LOG_LEVEL_DEBUG, __VA_ARGS__)
#define HLOG_INFO(...) HLOG(LOG_LEVEL_INFO, __VA_ARGS__)
#define HLOG_SUCCESS(...) HLOG(LOG_LEVEL_SUCCESS, __VA_ARGS__)
#define HLOG_ERROR(...) HLOG(LOG_LEVEL_ERROR, __VA_ARGS__)
// Logs a ready text as it is (it is never read as a format).
#define HLOG_TEXT(level, text) HLOG((level), "%s", (text))

namespace Holvine {

constexpr std::uint64_t kDefaultRotationThreshold = 1056784;
constexpr std::uint64_t kDefaultRotationAge = 3;

// Messages below the level are dropped; 5 suppresses everything.
void setDebugLevel(int level);
int getDebugLevel();
// Whether lines of the level are written: for arguments that cost more to
// make than the line itself.
inline bool isLogged(LogLevel level) { return getDebugLevel() <= level; }

// Selects the sink: the file at path (opened for appending, created when
// missing) with the rotation threshold in bytes and the count of numbered
// older files kept; an empty path selects standard output and keeps the
// threshold and count. False when the file cannot be opened, or when its
// name is a symbolic link (never followed) or anything but a regular file
// (lines are then lost until the next successful setDebugOutput).
bool setDebugOutput(const std::string& path, std::uint64_t threshold, std::uint64_t count);

// The next written line is preceded by an empty line.
void resetDebugOutput();

void setRotationThreshosld(const std::uint64_t& threshold);
void setRotationAge(const std::uint64_t& count);

// Host log callback: sees every line first (with the log lock held, so it
// must not log); the line is written to the sink only when it returns true.
using DebugLogCallback = bool (*)(LogLevel level, const char* line);
void setDebugLogCallback(DebugLogCallback callback);

// Told of every rotated file, on a detached thread of its own, without the
// log lock. With a rotation count of 0 the file is deleted afterwards.
using DebugRotationCallback = void (*)(const std::string& rotatedFile, void* userData);
void setDebugRotationCallback(DebugRotationCallback callback, void* userData);

// The log file path; with standard output as sink, the working directory
// joined with "varkelapp.log".
std::string getDebugOutputFilePath();

// The machine's model, operating system version and processor name; an
// output that cannot be read stays unchanged.
void getSystemInfo(std::string& hardwareModel, std::string& osVersion, std::string& processorName);

}  // namespace Holvine

// Util::HideEmails, the e-mail hiding the log applies: core/LogText.h.
