// Shared set-up of the timeline database tests.
#include "TimelineTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/StringUtil.h"

namespace TimelineTest {

boost::property_tree::ptree part(const std::string& json) { return Util::jsonStringToTree(json); }

// The texts are pasted in unescaped, so events must already be valid JSON. With time "T", an empty
// source and events "[]" the result is {"TimeISO8601":"T","Events":[]}.
std::string sample(const std::string& time, const std::string& source, const std::string& events) {
  std::string text = "{\"TimeISO8601\":\"" + time + "\"";
  if (!source.empty()) text += ",\"Source\":\"" + source + "\"";
  if (!events.empty()) text += ",\"Events\":" + events;
  return text + "}";
}

namespace {

// A read-only connection of the test's own.
class Reader {
 public:
  // SQLite hands back a handle even when opening fails, which is why its error text can be read
  // here and the destructor closes it in either case.
  explicit Reader(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &mDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(mDb);
  }
  ~Reader() { sqlite3_close(mDb); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Every row of the query, its columns joined by '|' (NULL as "NULL").
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(mDb);
      return out;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        if (c > 0) row += '|';
        // The pointer is valid only until the next step or finalize, so its text is copied into
        // row at once.
        const unsigned char* text = sqlite3_column_text(statement, c);
        row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(statement);
    return out;
  }

 private:
  sqlite3* mDb = nullptr;
};

}  // namespace

// Each row gets its table's name in front, and sorting makes the result independent of the order
// in which SQLite returns rows, so two dumps can be compared directly.
std::vector<std::string> dumpRows(const std::filesystem::path& file) {
  Reader reader(file);
  std::vector<std::string> all;
  for (const char* table : {"ActivityPerformanceEstimated", "DailyActivity", "RecoveryTime",
                            "SleepQualityEstimated", "StateOfRecoveryEstimated", "Unknown"}) {
    for (const std::string& row : reader.rows(std::string("select * from ") + table))
      all.push_back(std::string(table) + "|" + row);
  }
  std::sort(all.begin(), all.end());
  return all;
}

std::string queryText(const std::filesystem::path& file, const std::string& sql) {
  Reader reader(file);
  const std::vector<std::string> rows = reader.rows(sql);
  // rows() turns a NULL column into the text "NULL"; only the first row counts.
  if (rows.empty() || rows[0] == "NULL") return "";
  return rows[0];
}

StoreFixture::StoreFixture()
    : store(std::make_unique<TimelineSQLService::TimelineSqlService>(dir.path())) {}

StoreFixture::~StoreFixture() { store.reset(); }

// The old store is reset first because a plain assignment would build the new one while the old
// still had the file open.
void StoreFixture::reopen() {
  store.reset();
  store = std::make_unique<TimelineSQLService::TimelineSqlService>(dir.path());
}

// The brackets turn the joined samples into one JSON array; an empty text becomes "[]".
void StoreFixture::save(const std::string& samples, bool pendingUpload, const std::string& source) {
  store->saveTimelinePart(part("[" + samples + "]"), "", source, pendingUpload);
}

TimelineSQLService::TimelineEventList StoreFixture::pending(const std::string& source) const {
  TimelineSQLService::TimelineEventList events;
  store->getPendingTimelineEvents(source, &events);
  return events;
}

namespace {

// Calls still let through before failing starts; the next counter holds the failures left,
// negative for no limit.
std::atomic<int> gCallsBeforeFailing{0};
std::atomic<int> gFailingCalls{0};
std::atomic<int> gFailures{0};
std::atomic<int> gCalls{0};
sqlite3_syscall_ptr gWrite = nullptr;
sqlite3_syscall_ptr gPwrite = nullptr;
sqlite3_syscall_ptr gPwrite64 = nullptr;

// Decides the fate of one write call for the three wrappers. With WriteFault(2, 1) the first two
// calls pass, the third fails and the fourth passes, giving calls() 4 and failures() 1.
bool failThisCall() {
  ++gCalls;
  if (gCallsBeforeFailing > 0) {
    --gCallsBeforeFailing;
    return false;
  }
  if (gFailingCalls == 0) return false;
  if (gFailingCalls > 0) --gFailingCalls;
  ++gFailures;
  // SQLite reads errno after a result of -1 and reports ENOSPC as SQLITE_FULL.
  errno = ENOSPC;
  return true;
}

ssize_t faultyWrite(int fd, const void* data, size_t size) {
  if (failThisCall()) return -1;
  return reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(gWrite)(fd, data, size);
}

ssize_t faultyPwrite(int fd, const void* data, size_t size, off_t offset) {
  if (failThisCall()) return -1;
  return reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(gPwrite)(fd, data, size,
                                                                                 offset);
}

ssize_t faultyPwrite64(int fd, const void* data, size_t size, off64_t offset) {
  if (failThisCall()) return -1;
  return reinterpret_cast<ssize_t (*)(int, const void*, size_t, off64_t)>(gPwrite64)(fd, data, size,
                                                                                     offset);
}

}  // namespace

// Only one may live at a time: the state is global, and a second would fetch the wrappers as the
// real calls, making them call themselves. The counters and real pointers are set before the
// wrappers go in, as these use both.
WriteFault::WriteFault(int firstFailingCall, int failingCalls) {
  gCallsBeforeFailing = firstFailingCall;
  gFailingCalls = failingCalls;
  gFailures = 0;
  gCalls = 0;
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  gWrite = vfs->xGetSystemCall(vfs, "write");
  gPwrite = vfs->xGetSystemCall(vfs, "pwrite");
  gPwrite64 = vfs->xGetSystemCall(vfs, "pwrite64");
  // A null pointer means this SQLite build does not use that call, so it stays unwrapped.
  if (gWrite) vfs->xSetSystemCall(vfs, "write", reinterpret_cast<sqlite3_syscall_ptr>(faultyWrite));
  if (gPwrite)
    vfs->xSetSystemCall(vfs, "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(faultyPwrite));
  if (gPwrite64)
    vfs->xSetSystemCall(vfs, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(faultyPwrite64));
}

WriteFault::~WriteFault() {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  // Passing nullptr makes SQLite restore its built-in default for that name.
  for (const char* name : {"write", "pwrite", "pwrite64"}) vfs->xSetSystemCall(vfs, name, nullptr);
}

// Counts failed calls too, and starts again from zero with the next WriteFault.
int WriteFault::calls() const { return gCalls; }
int WriteFault::failures() const { return gFailures; }

}  // namespace TimelineTest
