// Shared set-up of the timeline database tests: a store over a fresh data
// directory, timeline parts written as JSON, the file's rows read through
// a connection of the test's own, and a switch that makes the file system
// refuse SQLite's writes.
#pragma once

#include <sqlite3.h>

#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/TimelineSqlService.h"
#include "support/TempDir.h"

namespace TimelineTest {

// A timeline part from JSON text: an array of samples.
boost::property_tree::ptree part(const std::string& json);

// One sample as JSON text; an empty events text leaves "Events" out, an
// empty source leaves "Source" out.
std::string sample(const std::string& time, const std::string& source, const std::string& events);

// The file's rows, one text per row of every table ("Table|timestamp|
// pending|source|value|zml", value left out for "Unknown"), sorted, read
// through a connection of its own.
std::vector<std::string> dumpRows(const std::filesystem::path& file);

// A single value of a query run on a connection of its own ("" for NULL or
// no row).
std::string queryText(const std::filesystem::path& file, const std::string& sql);

// The data directory of a test with its store.
class StoreFixture {
 public:
  StoreFixture();
  ~StoreFixture();

  std::filesystem::path databaseFile() const { return dir.path() / "timeline.db"; }
  // Closes the store and opens it again on the same file.
  void reopen();
  std::shared_ptr<TimelineSQLService::TimelineTable> table(const std::string& name) const {
    return store->getTableHandler(name);
  }
  sqlite3* connection() const { return table("Unknown")->getDatabase(); }
  TimelineSQLService::TimelineEventList pending(const std::string& source) const;
  // Saves the samples (JSON texts joined by commas) as one part.
  void save(const std::string& samples, bool pendingUpload, const std::string& source = "");

  TestSupport::TempDir dir;
  std::unique_ptr<TimelineSQLService::TimelineSqlService> store;
};

// While it lives, the write calls of SQLite's file layer fail with ENOSPC
// from the given call on (0 is the next call) for the given number of
// calls (negative: for ever).
class WriteFault {
 public:
  WriteFault(int firstFailingCall, int failingCalls);
  ~WriteFault();
  WriteFault(const WriteFault&) = delete;
  WriteFault& operator=(const WriteFault&) = delete;
  // How many write calls there were, and how many of them failed.
  int calls() const;
  int failures() const;
};

}  // namespace TimelineTest
