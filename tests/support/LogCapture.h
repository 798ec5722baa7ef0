// Collects the log lines written while it lives, with their levels, instead
// of writing them to the log sink. Header only: programs that use it link
// the core library themselves. One capture at a time per process.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"

namespace TestSupport {

class LogCapture {
 public:
  explicit LogCapture(int level = LOG_LEVEL_TRACE) : mOldLevel(Holvine::getDebugLevel()) {
    {
      std::lock_guard<std::mutex> lock(mutex());
      store().clear();
    }
    Holvine::setDebugLevel(level);
    Holvine::setDebugLogCallback(&LogCapture::collect);
  }
  ~LogCapture() {
    Holvine::setDebugLogCallback(nullptr);
    Holvine::setDebugLevel(mOldLevel);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Whether some line (of that level) contains the text.
  bool contains(const std::string& text) const { return count(text) > 0; }
  bool has(LogLevel level, const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex());
    for (const auto& [lineLevel, line] : store())
      if (lineLevel == level && line.find(text) != std::string::npos) return true;
    return false;
  }
  std::size_t count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex());
    std::size_t n = 0;
    for (const auto& entry : store())
      if (entry.second.find(text) != std::string::npos) ++n;
    return n;
  }
  std::vector<std::pair<LogLevel, std::string>> lines() const {
    std::lock_guard<std::mutex> lock(mutex());
    return store();
  }
  // The texts of the lines of one level, in the order they were logged.
  std::vector<std::string> linesAt(LogLevel level) const {
    std::lock_guard<std::mutex> lock(mutex());
    std::vector<std::string> texts;
    for (const auto& [lineLevel, line] : store())
      if (lineLevel == level) texts.push_back(line);
    return texts;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex());
    store().clear();
  }

 private:
  static bool collect(LogLevel level, const char* line) {
    std::lock_guard<std::mutex> lock(mutex());
    store().emplace_back(level, line);
    return false;
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::pair<LogLevel, std::string>>& store() {
    static std::vector<std::pair<LogLevel, std::string>> lines;
    return lines;
  }

  int mOldLevel;
};

}  // namespace TestSupport
