// Shared pieces of the tests of the log library's side records (timeline
// parts, descriptor cache, sync status, firmware files, saved settings): a
// private library in a fresh data directory, an index written by hand, and
// the boost property tree reader and writer as the independent other side
// of every XML file.
#pragma once

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "LogLibraryTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace StorageTest {

namespace fs = std::filesystem;

class SideRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = dir / "data";
    fs::create_directories(data);
    library.load(data);
  }
  fs::path index() const { return data / "library.xml"; }

  // Loads the library from an index written by hand (the children of the
  // root, "Devices" and "Firmwares" included).
  void loadIndex(const std::string& rootXml) {
    TestSupport::writeFile(index(), "<?xml version=\"1.0\"?>" + rootXml);
    library.load(data);
    ASSERT_FALSE(log.has(LOG_LEVEL_ERROR, "reading xml"));
  }

  // The index as the library wrote it to disk, read by the boost reader.
  pt::ptree savedIndex() const { return readXml(index()); }

  static pt::ptree readXml(const fs::path& file) {
    pt::ptree tree;
    pt::read_xml(file.string(), tree, pt::xml_parser::trim_whitespace);
    return tree;
  }

  // What the boost writer makes of the tree with one tab per level and the
  // encoding "utf-8".
  static std::string boostXml(const pt::ptree& tree) {
    std::ostringstream out;
    pt::write_xml(out, tree, pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
    return out.str();
  }

  // The names of the entries of a directory, sorted.
  static std::vector<std::string> listing(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static boost::posix_time::ptime utcNow() {
    return boost::posix_time::second_clock::universal_time();
  }
  static boost::posix_time::ptime localNow() {
    return boost::posix_time::second_clock::local_time();
  }

  TestSupport::TempDir dir;
  fs::path data;
  TestSupport::LogCapture log;
  TestLibrary library;
};

// Whether a time text is within a few seconds of the clock's time.
inline bool isAbout(const std::string& text, const boost::posix_time::ptime& now) {
  try {
    const auto time = boost::posix_time::time_from_string(text.substr(0, 10) + " " +
                                                          text.substr(text.size() < 11 ? 0 : 11));
    return time <= now + boost::posix_time::seconds(1) &&
           time >= now - boost::posix_time::seconds(5);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace StorageTest
