// Collects the log lines written while it lives (level DEBUG and up by
// default) instead of writing them to the log sink, so a test can look
// for the lines the code under test must write.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "core/Log.h"

namespace TestSupport {

class LogCapture {
 public:
  explicit LogCapture(int level = LOG_LEVEL_DEBUG) : mOldLevel(Holvine::getDebugLevel()) {
    std::lock_guard<std::mutex> lock(mutex());
    lines().clear();
    Holvine::setDebugLevel(level);
    Holvine::setDebugLogCallback(&LogCapture::collect);
  }
  ~LogCapture() {
    Holvine::setDebugLogCallback(nullptr);
    Holvine::setDebugLevel(mOldLevel);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // True when some line contains the text.
  bool contains(const std::string& text) const { return count(text) > 0; }
  std::size_t count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex());
    std::size_t n = 0;
    for (const std::string& line : lines())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }
  // Every line so far, oldest first.
  std::vector<std::string> all() const {
    std::lock_guard<std::mutex> lock(mutex());
    return lines();
  }

 private:
  static bool collect(LogLevel, const char* line) {
    std::lock_guard<std::mutex> lock(mutex());
    lines().emplace_back(line);
    return false;
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  int mOldLevel;
};

}  // namespace TestSupport
