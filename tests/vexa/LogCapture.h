// Collects the log lines written while it exists (they are not written to
// the log sink meanwhile), with their levels.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"

namespace VexaTest {

// Keep only one alive at a time: the collected lines and the log callback are shared by all
// instances.
class LogCapture {
 public:
  // Drops lines left by an earlier instance and saves the level before raising it to trace, so
  // that detailed lines get through too.
  LogCapture() {
    lines().clear();
    mLevel = Holvine::getDebugLevel();
    Holvine::setDebugLevel(LOG_LEVEL_TRACE);
    Holvine::setDebugLogCallback(&LogCapture::collect);
  }
  // Removes the callback rather than restoring an earlier one; only the level goes back to its
  // former value.
  ~LogCapture() {
    Holvine::setDebugLogCallback(nullptr);
    Holvine::setDebugLevel(mLevel);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool contains(const std::string& text) const { return count(text) > 0; }
  bool contains(const std::string& text, LogLevel level) const {
    for (const auto& [lineLevel, line] : lines())
      if (lineLevel == level && line.find(text) != std::string::npos) return true;
    return false;
  }
  // Counts lines, not occurrences: a line holding the text twice counts once.
  std::size_t count(const std::string& text) const {
    std::size_t n = 0;
    for (const auto& entry : lines())
      if (entry.second.find(text) != std::string::npos) ++n;
    return n;
  }
  std::size_t size() const { return lines().size(); }
  std::string all() const {
    std::string text;
    for (const auto& entry : lines()) text += entry.second + "\n";
    return text;
  }
  void clear() { lines().clear(); }

 private:
  // Static because the callback is a plain function without an instance to reach.
  static std::vector<std::pair<LogLevel, std::string>>& lines() {
    static std::vector<std::pair<LogLevel, std::string>> collected;
    return collected;
  }
  static bool collect(LogLevel level, const char* line) {
    lines().emplace_back(level, line);
    return false;
  }

  int mLevel;
};

}  // namespace VexaTest
