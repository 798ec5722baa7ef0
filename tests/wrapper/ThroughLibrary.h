// What the host of an end-to-end test hears from libHolvineWrapper.so:
// the found, lost, progress and done callbacks recorded in gHeard (one
// host per test program, as the library is started once per process), and
// the files the library writes into its data directory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ThroughLibrary {

struct Heard {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<int> progress;
  // Forgets everything heard (a program running several hosts one after
  // the other).
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    events.clear();
    progress.clear();
  }
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(e));
  }
  bool has(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(events.begin(), events.end(), e) != events.end();
  }
  std::vector<int> takeProgress() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(progress, {});
  }
  int lastProgress() {
    std::lock_guard<std::mutex> lock(mutex);
    return progress.empty() ? -2 : progress.back();
  }
};
inline Heard gHeard;

inline void onFound(const char* name, const char* family, const char* serial, const char*,
                    const char*) {
  gHeard.add(std::string("found ") + name + "|" + family + "|" + serial);
}
inline void onLost(const char* serial) { gHeard.add(std::string("lost ") + serial); }
inline void onProgress(int p) {
  std::lock_guard<std::mutex> lock(gHeard.mutex);
  gHeard.progress.push_back(p);
}
inline void onDone(bool ok, int op) {
  gHeard.add("done " + std::to_string(ok) + " " + std::to_string(op));
}

// The dive files "log-<serial>-*.xml" stored in data.
inline std::size_t diveFiles(const std::filesystem::path& data, const std::string& serial) {
  const std::string prefix = "log-" + serial + "-";
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    n += name.rfind(prefix, 0) == 0 && entry.path().extension() == ".xml";
  }
  return n;
}

inline std::string text(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ThroughLibrary
