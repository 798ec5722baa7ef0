// What the host of an end-to-end test hears from libHolvineWrapper.so:
// the found, lost, progress and done callbacks recorded in gHeard (one
// host per test program, as the library is started once per process), and
// the files the library writes into its data directory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "HostRecorder.h"

namespace ThroughLibrary {

// The events as the recorder keeps them, and the progress values apart.
struct Heard : WrapperTest::HostRecorder {
  // Forgets everything heard (a program running several hosts one after
  // the other).
  void clear() {
    HostRecorder::clear();
    std::lock_guard<std::mutex> lock(mProgressMutex);
    mProgress.clear();
  }
  // Whether the event was heard as it stands.
  bool has(const std::string& e) { return count(e) > 0; }
  void addProgress(int p) {
    std::lock_guard<std::mutex> lock(mProgressMutex);
    mProgress.push_back(p);
  }
  std::vector<int> takeProgress() {
    std::lock_guard<std::mutex> lock(mProgressMutex);
    return std::exchange(mProgress, {});
  }
  int lastProgress() {
    std::lock_guard<std::mutex> lock(mProgressMutex);
    return mProgress.empty() ? -2 : mProgress.back();
  }

 private:
  std::mutex mProgressMutex;
  std::vector<int> mProgress;
};
inline Heard gHeard;

inline void onFound(const char* name, const char* family, const char* serial, const char*,
                    const char*) {
  gHeard.add(std::string("found ") + name + "|" + family + "|" + serial);
}
inline void onLost(const char* serial) { gHeard.add(std::string("lost ") + serial); }
inline void onProgress(int p) { gHeard.addProgress(p); }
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
