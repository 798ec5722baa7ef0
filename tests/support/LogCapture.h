// The log lines written while a LogCapture lives, with their levels, for
// tests that check what the library logs. The lines go to the capture
// only (not to the log's sink); the level is lowered to TRACE meanwhile.
// Header only: a test program that uses it links holvine_core.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"

namespace TestSupport {

class LogCapture {
 public:
  LogCapture() : mOldLevel(Holvine::getDebugLevel()) {
    {
      std::lock_guard<std::mutex> lock(sMutex);
      sLines.clear();
    }
    Holvine::setDebugLevel(LOG_LEVEL_TRACE);
    Holvine::setDebugLogCallback(&keep);
  }
  ~LogCapture() {
    Holvine::setDebugLogCallback(nullptr);
    Holvine::setDebugLevel(mOldLevel);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Whether a line of the level contains the text.
  bool has(LogLevel level, const std::string& text) const {
    std::lock_guard<std::mutex> lock(sMutex);
    for (const auto& [lineLevel, line] : sLines)
      if (lineLevel == level && line.find(text) != std::string::npos) return true;
    return false;
  }
  // How many lines, of any level, contain the text.
  int count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(sMutex);
    return static_cast<int>(std::count_if(sLines.begin(), sLines.end(), [&](const auto& line) {
      return line.second.find(text) != std::string::npos;
    }));
  }
  const std::vector<std::pair<LogLevel, std::string>>& lines() const { return sLines; }

 private:
  static bool keep(LogLevel level, const char* line) {
    std::lock_guard<std::mutex> lock(sMutex);
    sLines.emplace_back(level, line);
    return false;
  }

  static inline std::mutex sMutex;
  static inline std::vector<std::pair<LogLevel, std::string>> sLines;
  int mOldLevel;
};

}  // namespace TestSupport
