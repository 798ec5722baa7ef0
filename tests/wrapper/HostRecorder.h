// What the wrapper tests share as the host: a recorder of the callbacks'
// events (one text per call, in order, from any thread) and the data and
// configuration folders a start-up needs, with a catalogue of the test's.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace WrapperTest {

class HostRecorder {
 public:
  void add(std::string event) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back(std::move(event));
  }
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
  }
  // Forgets the events so far.
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.clear();
  }
  // The events so far, forgotten here.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mMutex);
    return std::exchange(mEvents, {});
  }
  // Whether some event starts with the prefix; how many equal the text.
  bool has(const std::string& prefix) {
    for (const auto& e : snapshot())
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::size_t count(const std::string& event) {
    std::size_t n = 0;
    for (const auto& e : snapshot()) n += e == event ? 1 : 0;
    return n;
  }

 private:
  std::mutex mMutex;
  std::vector<std::string> mEvents;
};

// The recorder the callbacks below write to, one per test program, and
// the lost, flash and done callbacks as "lost <serial>", "flash <value>"
// and "done <1|0> <operation>" (each test words its found events itself).
inline HostRecorder& heard() {
  static HostRecorder recorder;
  return recorder;
}
inline void recordLost(const char* serial) { heard().add(std::string("lost ") + serial); }
inline void recordFlash(int value) { heard().add("flash " + std::to_string(value)); }
inline void recordDone(bool success, int operation) {
  heard().add("done " + std::to_string(success ? 1 : 0) + " " + std::to_string(operation));
}

// A catalogue row's port rule for a pseudo-terminal listed through
// HOLVINE_SERIAL_PORTS, at 115200 baud, 8N1.
inline const std::string kSerialPortRule = R"(<port type="SERIAL">
      <driver>SerialDriver</driver>
      <match><type>serial</type><description>Varkel USB Serial Port</description></match>
      <options><baudrate>115200</baudrate><bits>8</bits><parity>n</parity><stopbits>1</stopbits>
        <flow>none</flow><duplex>duplex</duplex></options>
    </port>)";

struct LibraryDirs {
  std::filesystem::path data, config;
};

// <root>/data and <root>/config, the latter with the project's service and
// settings files and the catalogue as "Devices.xml".
inline LibraryDirs makeLibraryDirs(const std::filesystem::path& root,
                                   const std::string& catalogue) {
  namespace fs = std::filesystem;
  LibraryDirs dirs{root / "data", root / "config"};
  fs::create_directories(dirs.data);
  fs::create_directories(dirs.config);
  for (const char* f : {"ServiceAdapter.xml", "HolvineSettings.xml"})
    fs::copy_file(TestSupport::sourceDir() / "config" / f, dirs.config / f);
  TestSupport::writeFile(dirs.config / "Devices.xml", catalogue);
  return dirs;
}

}  // namespace WrapperTest
