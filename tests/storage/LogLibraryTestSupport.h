// Shared pieces of the log library tests: private library instances,
// device information and log entry trees, file operations that fail on
// demand, and the probe program that uses the library in a fresh process.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "storage/LogLibrary.h"

namespace StorageTest {

namespace pt = boost::property_tree;

// A library of its own, apart from the process-wide one.
class TestLibrary : public Holvine::LogLibrary {
 public:
  TestLibrary() = default;
};

// A device information tree as the device classes build it.
inline pt::ptree deviceInfo(const std::string& serial, const std::string& software = "1.2.3",
                            const std::string& realSerial = "") {
  pt::ptree info;
  info.put("serial", serial);
  info.put("realserial", realSerial);
  info.put("name", "Name " + serial);
  info.put("model", "Model" + serial);
  info.put("version.software", software);
  info.put("version.hardware", "4.5.6");
  return info;
}

// A log entry as the device classes pass it. Entries that only test the
// records name ".log" files, which addDeviceLog does not convert (".xml"
// and ".bin" files it loads at once and turns into ZML files).
inline pt::ptree logEntry(const std::string& logTime, const std::string& fileName) {
  pt::ptree entry;
  entry.put("LogTime", logTime);
  entry.put("SyncedTime", "2015-06-02T08:00:00");
  entry.put("Filename", fileName);
  return entry;
}

// The real file system, with a write, a rename or a removal that fails on
// request. A failing write leaves half of the content behind, as a full
// disk or a crash would.
class FaultyFiles : public Holvine::LogLibraryFiles {
 public:
  bool failWrite = false;
  bool failRename = false;
  bool failRemove = false;
  std::vector<std::filesystem::path> renamed;  // targets of the renames tried

  void writeFile(const std::filesystem::path& file, const std::string& content) override {
    if (failWrite) {
      Holvine::LogLibraryFiles::writeFile(file, content.substr(0, content.size() / 2));
      throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "write");
    }
    Holvine::LogLibraryFiles::writeFile(file, content);
  }
  void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
    renamed.push_back(to);
    if (failRename)
      throw std::filesystem::filesystem_error("rename", from, to,
                                              std::make_error_code(std::errc::io_error));
    Holvine::LogLibraryFiles::replaceFile(from, to);
  }
  bool removeFile(const std::filesystem::path& file) override {
    if (failRemove)
      throw std::filesystem::filesystem_error("remove", file,
                                              std::make_error_code(std::errc::permission_denied));
    return Holvine::LogLibraryFiles::removeFile(file);
  }
};

// Runs the probe program on a data directory with the given commands (see
// LogLibraryProbe.cpp) and returns the lines it answered ("= ..."), without
// the "= ". With asUser set, the probe runs as that unprivileged user.
// Whether the probe program can run as that user and read the directory
// (setpriv present, the build tree and the directory open to the user).
bool probeRunsAs(const std::string& user, const std::filesystem::path& dataDirectory);

std::vector<std::string> runProbe(const std::filesystem::path& dataDirectory,
                                  const std::vector<std::string>& commands,
                                  const std::string& asUser = "");

}  // namespace StorageTest
