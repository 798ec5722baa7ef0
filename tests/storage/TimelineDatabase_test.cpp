// The timeline database file and its SQL layer, through the real SQLite
// library: the schema as the sqlite3 shell sees it, opening failures, the
// error category, time conversion, key conflicts, constraint failures,
// parameter binding, statement slots, selections and the version table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "TimelineTestSupport.h"
#include "common/TestHelpers.h"
#include "storage/SqlService.h"
#include "storage/TimelineSqlService.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using namespace TimelineSQLService;
using SQLService::SqlServiceException;
using TestSupport::LogCapture;
using TimelineTest::StoreFixture;

// The seven statements of the timeline schema, as they stand.
const std::vector<std::string> kStatements = {
    "create table if not exists DbVersion (majorVersion integer not null,minorVersion integer not "
    "null);",
    "create table if not exists Unknown (timestamp INTEGER not NULL, isPendingUpload INTEGER not "
    "null, source TEXT not null, zml TEXT not NULL, PRIMARY KEY(timestamp, source));",
    "create table if not exists ActivityPerformanceEstimated (timestamp INTEGER not NULL, "
    "isPendingUpload INTEGER not null, source TEXT not null, value FLOAT not null, zml TEXT not "
    "NULL, PRIMARY KEY(timestamp, source));",
    "create table if not exists StateOfRecoveryEstimated (timestamp INTEGER not NULL, "
    "isPendingUpload INTEGER not null, source TEXT not null, value INTEGER not null, zml TEXT not "
    "NULL, PRIMARY KEY(timestamp, source));",
    "create table if not exists SleepQualityEstimated (timestamp INTEGER not NULL, "
    "isPendingUpload INTEGER not null, source TEXT not null, value INTEGER not null, zml TEXT not "
    "NULL, PRIMARY KEY(timestamp, source));",
    "create table if not exists RecoveryTime (timestamp INTEGER not NULL, isPendingUpload INTEGER "
    "not null, source TEXT not null, value INTEGER not null, zml TEXT not NULL, PRIMARY "
    "KEY(timestamp, source));",
    "create table if not exists DailyActivity (timestamp INTEGER not NULL, isPendingUpload INTEGER "
    "not null, source TEXT not null, value INTEGER not null, zml TEXT not NULL, PRIMARY "
    "KEY(timestamp, source));",
};

// Runs the external sqlite3 shell on the file while the fixture still has it open, so the schema
// must already be committed when the store's constructor returns.
TEST(TimelineSchema, TheShellShowsTheSevenTablesAsWrittenAndAnEmptyVersionTable) {
  StoreFixture f;
  ASSERT_TRUE(std::filesystem::exists(f.databaseFile()));
  const std::string file = f.databaseFile().string();
  // The shell prints what SQLite keeps of each statement: "CREATE TABLE"
  // in place of "create table if not exists", the rest unchanged.
  std::string expected;
  // Building the text in the order of kStatements also pins the order in which the tables are
  // created. For the first statement, cutting the prefix leaves "DbVersion (majorVersion integer
  // not null,...", which then follows "CREATE TABLE ".
  for (const std::string& statement : kStatements)
    expected += "CREATE TABLE " +
                statement.substr(std::string("create table if not exists ").size()) + "\n";
  EXPECT_EQ(CommonTest::runCommand("sqlite3 '" + file + "' .schema"), expected);
  EXPECT_EQ(CommonTest::runCommand("sqlite3 '" + file + "' 'select count(*) from DbVersion'"),
            "0\n");

  // The text executed on opening: a tab first, five spaces after each of
  // the first four statements, a space and a tab before each of the last
  // three, one space at the end.
  std::string layout = "\t";
  for (int i = 0; i < 4; ++i) layout += kStatements[i] + "     ";
  for (int i = 4; i < 7; ++i) layout += " \t" + kStatements[i];
  // The comparison is byte for byte, so a change in the spacing between statements fails here
  // although SQLite would run the text just the same.
  EXPECT_EQ(std::string(kTimelineSchema), layout + " ");
}

// Opening runs the schema text each time. Rows survive the second run because each statement says
// "if not exists".
TEST(TimelineSchema, OpeningAnExistingFileAgainKeepsItsRows) {
  StoreFixture f;
  boost::system::error_code error;
  auto event =
      std::make_shared<DailyActivityEvent>("2021-06-15T12:00:00Z", "watch", 10, "{}", true);
  // insert takes no table, only the error code to fill, so the event has to be bound to its table
  // first.
  event->bindTable(f.table("DailyActivity"));
  ASSERT_TRUE(event->insert(error));
  f.reopen();
  // A dumped line reads table, timestamp, pending flag, source, value and zml.
  // 2021-06-15T12:00:00Z is 1623758400, and the flag true is stored as 1.
  EXPECT_EQ(TimelineTest::dumpRows(f.databaseFile()),
            std::vector<std::string>{"DailyActivity|1623758400|1|watch|10|{}"});
  EXPECT_EQ(f.pending("watch").size(), 1u);
}

// Each case fails at a different stage: the file cannot be created, the file is no database, or
// the schema text does not parse. init has to report them in the same way, with SQLite's code and
// message.
TEST(TimelineOpening, FailuresCarryTheResultCodeAndLeaveNoConnection) {
  TestSupport::TempDir dir;
  const std::filesystem::path garbage = dir / "garbage.db";
  // An SQLite file starts with a fixed header text, which a run of x's lacks. sqlite3_open does
  // not read the file yet, so the failure comes only with the first statement that needs its
  // contents.
  TestSupport::writeFile(garbage, std::string(4096, 'x'));
  struct Case {
    std::filesystem::path file;
    const char* schema;
    int code;
    const char* message;
  } cases[] = {
      {dir / "missing" / "timeline.db", kTimelineSchema, SQLITE_CANTOPEN,
       "unable to open database file"},
      {garbage, kTimelineSchema, SQLITE_NOTADB, "file is not a database"},
      {dir / "fresh.db", "create tabel Broken (a);", SQLITE_ERROR, "near \"tabel\": syntax error"},
  };
  for (const Case& c : cases) {
    sqlite3* handle = reinterpret_cast<sqlite3*>(&dir);  // anything but null
    try {
      SQLService::SqlService().init(c.file.c_str(), c.schema, &handle);
      ADD_FAILURE() << c.file << " opened";
    } catch (const SqlServiceException& e) {
      EXPECT_EQ(e.code().value(), c.code) << c.file;
      EXPECT_STREQ(e.code().category().name(), "sql");
      EXPECT_EQ(e.message(), c.message) << c.file;
    }
    // As handle started out non-null, null here proves that init itself cleared the output
    // parameter before the exception left it. A caller therefore finds no half-opened connection
    // in it.
    EXPECT_EQ(handle, nullptr) << c.file;
  }
  // The garbage file is left as it was.
  EXPECT_EQ(TestSupport::readFile(garbage), std::string(4096, 'x'));
}

// Callers may catch the library's base exception and still get at the SQLite code through a cast.
// The test also fixes what what() returns with and without a message.
TEST(TimelineOpening, TheLayersExceptionIsOneOfTheLibrarysExceptions) {
  TestSupport::TempDir dir;
  sqlite3* handle = nullptr;
  try {
    SQLService::SqlService().init((dir / "missing" / "timeline.db").c_str(), kTimelineSchema,
                                  &handle);
    ADD_FAILURE() << "opened";
  } catch (const HolvineException& e) {
    EXPECT_STREQ(e.what(), "unable to open database file");
    const auto* sql = dynamic_cast<const SqlServiceException*>(&e);
    ASSERT_NE(sql, nullptr);
    EXPECT_EQ(sql->code().value(), SQLITE_CANTOPEN);
  }
  // Without a message of SQLite's, the code's text stands in what().
  const SqlServiceException bare(SQLService::make_sql_error_code(SQLITE_BUSY), "");
  // what() is reached through the standard base class here, as a general handler would call it.
  // message() keeps the empty string it was given, while what() falls back to the text of the
  // code.
  const std::exception& standard = bare;
  EXPECT_EQ(bare.message(), "");
  EXPECT_EQ(standard.what(), SQLService::make_sql_error_code(SQLITE_BUSY).message());
}

TEST(TimelineOpening, TheStoreOfAMissingDirectoryThrowsTheLayersException) {
  TestSupport::TempDir dir;
  try {
    // The directory is not created on the way: SQLite finds no parent for the file, and the
    // exception leaves the constructor, so no store object comes into being.
    TimelineSqlService store(dir / "no" / "such");
    ADD_FAILURE() << "opened";
  } catch (const SqlServiceException& e) {
    EXPECT_EQ(e.code().value(), SQLITE_CANTOPEN);
  }
}

TEST(TimelineErrorCode, KeepsSqlitesCodeInOneSqlCategory) {
  const boost::system::error_code constraint = SQLService::make_sql_error_code(SQLITE_CONSTRAINT);
  EXPECT_EQ(constraint.value(), 19);
  // Comparing addresses shows that the codes share one category object. Equality of error codes
  // takes in the category as well as the value, and the write tests below compare whole codes.
  EXPECT_EQ(&constraint.category(), &SQLService::sql_category());
  EXPECT_STREQ(constraint.category().name(), "sql");
  EXPECT_EQ(constraint.message(), "constraint failed");
  EXPECT_TRUE(constraint);
  EXPECT_EQ(SQLService::make_sql_error_code(SQLITE_OK).message(), "not an error");
}

// Reads every event of a table through the selection of pending rows
// (flag true and false) for one source.
TimelineEventList rowsOf(StoreFixture& f, const std::string& table, const std::string& source) {
  TimelineEventList events;
  // sqlSelect appends to the list it is given, so the pending rows come first and the others
  // follow them.
  f.table(table)->sqlSelect(true, source, events);
  f.table(table)->sqlSelect(false, source, events);
  return events;
}

// The times go in with zone offsets and come back as UTC text. 12:00:00+02:00 and 04:30:03-05:30
// become 10:00:00 and 10:00:03 UTC, a text without a zone counts as UTC, and the fraction in
// 10:00:04.750 is dropped rather than rounded.
TEST(TimelineTimes, AreStoredAsUnixSecondsAndReadBackInUtc) {
  StoreFixture f;
  // Each case lies one second after the one before. The rows therefore have distinct keys although
  // they share a source, and order of insertion and order of time agree for the loop at the end.
  struct Case {
    const char* text;
    const char* seconds;
    const char* readBack;
  } cases[] = {
      {"2021-06-15T12:00:00+02:00", "1623751200", "2021-06-15T10:00:00+00:00"},
      {"2021-06-15T10:00:01Z", "1623751201", "2021-06-15T10:00:01+00:00"},
      {"2021-06-15T10:00:02", "1623751202", "2021-06-15T10:00:02+00:00"},
      {"2021-06-15T04:30:03-05:30", "1623751203", "2021-06-15T10:00:03+00:00"},
      {"2021-06-15T10:00:04.750Z", "1623751204", "2021-06-15T10:00:04+00:00"},
  };
  auto table = f.table("RecoveryTime");
  for (const Case& c : cases)
    table->sqlInsert(std::make_shared<RecoveryTimeEvent>(c.text, "watch", 7, "{}", true));
  // The seconds are compared inside SQLite, together with typeof, so a timestamp kept as text or
  // as a real number would not be counted.
  for (const Case& c : cases)
    EXPECT_EQ(TimelineTest::queryText(f.databaseFile(),
                                      std::string("select count(*) from RecoveryTime where "
                                                  "timestamp = ") +
                                          c.seconds + " and typeof(timestamp) = 'integer'"),
              "1")
        << c.text;
  const TimelineEventList events = rowsOf(f, "RecoveryTime", "watch");
  ASSERT_EQ(events.size(), std::size(cases));
  auto event = events.begin();
  for (const Case& c : cases) {
    EXPECT_EQ((*event)->timeText, c.readBack);
    EXPECT_EQ((*event)->value, 7);
    // A selected event does not carry the flag, even though the selection was made by it. Code
    // that wants to write such an event back has to set the flag first, since the column does not
    // take null.
    EXPECT_FALSE((*event)->isPendingUpload.has_value());
    ++event;
  }
}

// The primary key is the stored second plus the source, so 12:00+02:00 and 11:00+01:00 both become
// 1623751200 and collide. sqlInsert then keeps the first row without throwing, while sqlReplace
// puts the new flag, value and zml in its place.
TEST(TimelineTimes, OneInstantInTwoZonesIsOneRow) {
  StoreFixture f;
  auto table = f.table("SleepQualityEstimated");
  table->sqlInsert(std::make_shared<SleepQualityEstimatedEvent>("2021-06-15T12:00:00+02:00", "w",
                                                                60, "{\"first\":1}", true));
  table->sqlInsert(std::make_shared<SleepQualityEstimatedEvent>("2021-06-15T11:00:00+01:00", "w",
                                                                70, "{\"second\":1}", false));
  EXPECT_EQ(TimelineTest::dumpRows(f.databaseFile()),
            std::vector<std::string>{"SleepQualityEstimated|1623751200|1|w|60|{\"first\":1}"});
  table->sqlReplace(std::make_shared<SleepQualityEstimatedEvent>("2021-06-15T10:00:00Z", "w", 80,
                                                                 "{\"third\":1}", false));
  EXPECT_EQ(TimelineTest::dumpRows(f.databaseFile()),
            std::vector<std::string>{"SleepQualityEstimated|1623751200|0|w|80|{\"third\":1}"});
  // Another source at the same second is a row of its own.
  table->sqlInsert(
      std::make_shared<SleepQualityEstimatedEvent>("2021-06-15T10:00:00Z", "x", 90, "{}", true));
  EXPECT_EQ(TimelineTest::dumpRows(f.databaseFile()).size(), 2u);
}

// The texts of the times test below: the samples' usual form over years,
// month ends, times of day and zones, and texts just beside that form.
std::vector<std::string> timeTexts() {
  // The grid gives 10 years x 12 months x 6 days x 3 times x 7 zones = 15120 texts. The years
  // include leap years (1904, 2000, 2024) and century years that are not (1900, 2100), where the
  // handling of February differs.
  std::vector<std::string> texts;
  for (int year : {1900, 1904, 1969, 1970, 2000, 2021, 2024, 2038, 2100, 9999}) {
    for (int month = 1; month <= 12; ++month) {
      // Day 32 exists in no month, while 29, 30 and 31 exist only in some. SQLite checks the day
      // against 31 and not against the month, so 2021-02-30 counts as 2 March, and the store has
      // to agree.
      for (int day : {1, 28, 29, 30, 31, 32}) {
        for (const char* time : {"00:00:00", "12:34:56", "23:59:59"}) {
          for (const char* zone : {"", "Z", "+00:00", "+05:30", "-01:00", "+14:59", "-14:59"}) {
            char text[64];
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%s%s", year, month, day, time, zone);
            texts.push_back(text);
          }
        }
      }
    }
  }
  // These texts leave the usual form by a single detail, such as a field out of range, a missing
  // digit, a small z, a fraction or a trailing space. Some of them SQLite still accepts, others it
  // refuses.
  for (const char* text : {"1899-12-31T23:59:59Z",
                           "0000-01-01T00:00:00Z",
                           "2021-06-15T24:00:00",
                           "2021-06-15T10:60:00Z",
                           "2021-06-15T10:00:60Z",
                           "2021-06-15T10:00:00z",
                           "2021-06-15T10:00:00+15:00",
                           "2021-06-15T10:00:00+02:60",
                           "2021-06-15T10:00:00+0200",
                           "2021-06-15T10:00:00 +02:00",
                           "2021-06-15T10:00:00.5Z",
                           "2021-06-15T10:00:59.9996Z",
                           "2021-06-15 10:00:00",
                           "2021-6-15T10:00:00",
                           "2021-06-15T10:00",
                           "2021-06-15T10:00:00ZZ",
                           "2021-06-15",
                           "+021-06-15T10:00:00",
                           "2021-06-15T10:00:00+02:00 ",
                           "x021-06-15T10:00:00",
                           "2021-00-15T10:00:00",
                           "2021-13-01T10:00:00",
                           "2021-06-00T10:00:00",
                           "2021-02-29T10:00:00Z",
                           "2024-02-29T10:00:00Z",
                           "2021-06-15T1a:00:00Z"})
    texts.push_back(text);
  return texts;
}

// SQLite's strftime is the reference for each text: where it gives seconds, the table must store
// the same integer, and where it gives null, the write must fail. This guards the store's own
// conversion, unixSecondsOf, against drifting from SQLite's.
TEST(TimelineTimes, EveryTextGivesTheSecondsOfSqlitesOwnConversion) {
  StoreFixture f;
  auto table = f.table("RecoveryTime");
  // SQLite's own reading of each text, on a connection of the test's own.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* convert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "select strftime('%s', ?)", -1, &convert, nullptr), SQLITE_OK);
  const std::vector<std::string> texts = timeTexts();
  std::vector<std::string> expected;
  int converted = 0;
  // One transaction spares a commit to disk for each of the thousands of rows. It has to be opened
  // on the table's own connection, since a transaction on another one would not cover writeRow.
  ASSERT_EQ(sqlite3_exec(table->getDatabase(), "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // A statement that has returned a row must be reset before a new value can be bound to it.
    sqlite3_reset(convert);
    // SQLITE_STATIC makes SQLite use the string in place without a copy. That holds because texts
    // is not changed while the statement is in use.
    sqlite3_bind_text(convert, 1, texts[i].data(), static_cast<int>(texts[i].size()),
                      SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(convert), SQLITE_ROW);
    const auto* seconds = sqlite3_column_text(convert, 0);
    const std::string zml = std::to_string(i);
    // Each text its own source, so that equal instants stay rows of their own.
    const TimelineTable::Row row{texts[i], true, zml, 1, 0.0, zml};
    // Null means that SQLite cannot read the text, and the timestamp column is declared not null.
    // The refused write must also leave the transaction open, or the COMMIT after the loop would
    // fail.
    if (seconds == nullptr) {
      EXPECT_THROW(table->writeRow(TimelineTable::WriteMode::Insert, row), SqlServiceException)
          << texts[i];
      continue;
    }
    table->writeRow(TimelineTable::WriteMode::Insert, row);
    // The seconds are copied into a string here because SQLite's pointer is valid only until the
    // statement is reset or stepped again. The first text, 1900-01-01T00:00:00, gives
    // "0|-2208988800|integer".
    expected.push_back(zml + "|" + reinterpret_cast<const char*>(seconds) + "|integer");
    // Counts the texts that unixSecondsOf converts by itself. The rest of the accepted ones yield
    // nothing there and still have to be stored correctly.
    if (TimelineTable::unixSecondsOf(texts[i])) ++converted;
  }
  ASSERT_EQ(sqlite3_exec(table->getDatabase(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_finalize(convert);
  sqlite3_close(db);
  // With day 32 refused, 5/6 of the grid, 12600 texts, is the most that can convert, so more than
  // 10000 shows that the direct conversion covers the bulk of it. The next check shows that some
  // accepted texts do not take that way.
  EXPECT_GT(converted, 10000);  // the usual form is worked out before binding
  EXPECT_LT(converted, static_cast<int>(expected.size()));

  std::vector<std::string> stored;
  sqlite3* reader = nullptr;
  // A second connection sees only committed rows, so this has to come after the COMMIT. Ordering
  // by rowid returns the rows as they were inserted, which is the order of expected.
  ASSERT_EQ(sqlite3_open(f.databaseFile().c_str(), &reader), SQLITE_OK);
  sqlite3_stmt* select = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(reader,
                               "select zml, timestamp, typeof(timestamp) from RecoveryTime "
                               "order by rowid",
                               -1, &select, nullptr),
            SQLITE_OK);
  while (sqlite3_step(select) == SQLITE_ROW) {
    stored.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))) +
                     "|" + reinterpret_cast<const char*>(sqlite3_column_text(select, 1)) + "|" +
                     reinterpret_cast<const char*>(sqlite3_column_text(select, 2)));
  }
  sqlite3_finalize(select);
  sqlite3_close(reader);
  // EXPECT_EQ on the vectors would print thousands of rows on failure. This line reports the
  // sizes, and the loop below names the rows that differ, up to the shorter length.
  EXPECT_TRUE(stored == expected) << stored.size() << " rows stored, " << expected.size()
                                  << " expected";
  for (std::size_t i = 0; i < std::min(stored.size(), expected.size()); ++i)
    if (stored[i] != expected[i]) ADD_FAILURE() << stored[i] << " != " << expected[i];
}

// A time that SQLite cannot read and an unset flag both reach the table as null, and the not null
// columns refuse them. The tables throw, whereas the events turn the same failure into false, an
// error code and a log line.
TEST(TimelineWrites, BrokenConstraintsFailWithTheConstraintCodeAndChangeNothing) {
  StoreFixture f;
  auto table = f.table("DailyActivity");
  table->sqlInsert(
      std::make_shared<DailyActivityEvent>("2021-06-15T10:00:00Z", "w", 1, "{}", true));
  const std::vector<std::string> before = TimelineTest::dumpRows(f.databaseFile());

  struct Case {
    const char* what;
    std::shared_ptr<DailyActivityEvent> event;
  } cases[] = {
      {"a word as time", std::make_shared<DailyActivityEvent>("noon", "w", 2, "{}", true)},
      {"an empty time", std::make_shared<DailyActivityEvent>("", "w", 2, "{}", true)},
      {"an unset flag", std::make_shared<DailyActivityEvent>("2021-06-15T10:00:00Z", "w", 2, "{}")},
  };
  for (const Case& c : cases) {
    // Replace matters most for the unset flag, whose event has the key of the row already stored.
    // If the old row were removed before the failure, the comparison with before would show it.
    for (bool replace : {false, true}) {
      try {
        if (replace)
          table->sqlReplace(c.event);
        else
          table->sqlInsert(c.event);
        ADD_FAILURE() << c.what << " written, replace " << replace;
      } catch (const SqlServiceException& e) {
        EXPECT_EQ(e.code().value(), SQLITE_CONSTRAINT) << c.what;
        // SQLite appends the table and column to this text, so only the fixed part is looked for.
        EXPECT_NE(e.message().find("NOT NULL constraint failed"), std::string::npos) << e.message();
      }
    }
  }
  EXPECT_EQ(TimelineTest::dumpRows(f.databaseFile()), before);

  // Through the event, the failure is false with the error code and a line.
  LogCapture log;
  boost::system::error_code error;
  auto word = std::make_shared<DailyActivityEvent>("noon", "w", 2, "{}", true);
  word->bindTable(table);
  EXPECT_FALSE(word->insert(error));
  EXPECT_EQ(error, SQLService::make_sql_error_code(SQLITE_CONSTRAINT));
  EXPECT_EQ(log.count("TimelineSqlService::_insert: constraint failed"), 1);
  auto unknown = std::make_shared<UnknownEvent>("noon", "w", "{}");
  // With the flag set, the unreadable time is the only value left that can break a constraint.
  unknown->isPendingUpload = false;
  unknown->bindTable(f.table("Unknown"));
  // The code from the insert above is still in error. Clearing it makes sure that the value
  // checked next was set by replace.
  error.clear();
  EXPECT_FALSE(unknown->replace(error));
  EXPECT_EQ(error.value(), SQLITE_CONSTRAINT);
  EXPECT_EQ(log.count("UnknownEvent::replace: constraint failed"), 1);
  EXPECT_EQ(TimelineTest::dumpRows(f.databaseFile()), before);
}

// An update statement is prepared once with the parameters its first event needed, and later
// updates reuse it. A parameter that this text lacks must be reported as an exception and not
// dropped without notice.
TEST(TimelineBinding, MissingNamedParametersAreNotInRange) {
  StoreFixture f;
  LogCapture log;
  auto table = f.table("StateOfRecoveryEstimated");
  // The first update has no flag, so the statement is prepared without it
  // and keeps that text.
  auto stored =
      std::make_shared<StateOfRecoveryEstimatedEvent>("2021-06-15T10:00:00Z", "w", 50, "{}", true);
  table->sqlInsert(stored);
  auto noFlag =
      std::make_shared<StateOfRecoveryEstimatedEvent>("2021-06-15T10:00:00Z", "w", 55, "{}");
  // Without a flag the update touches only the other columns: the value goes from 50 to 55, while
  // isPendingUpload keeps the 1 of the insert.
  table->sqlUpdate(noFlag);
  EXPECT_EQ(TimelineTest::queryText(f.databaseFile(),
                                    "select value || '/' || isPendingUpload from "
                                    "StateOfRecoveryEstimated"),
            "55/1");
  stored->isPendingUpload = false;
  try {
    // Now the event has a flag, but the kept statement has three parameters and :pendingUpload is
    // not among them. Binding by name finds no position and throws before the statement runs.
    table->sqlUpdate(stored);
    ADD_FAILURE() << "updated";
  } catch (const SqlServiceException& e) {
    EXPECT_EQ(e.code().value(), 1);
    EXPECT_EQ(e.message(), "Parameter not in range");
  }
  EXPECT_EQ(log.count("bind Failed to locateparameter ':pendingUpload from 3 available"), 1);

  // Text parameters by name, and the statement slot of the caller's own.
  sqlite3_stmt* statement = nullptr;
  table->prepareSqlStatement("select * from StateOfRecoveryEstimated where source=:source",
                             statement);
  ASSERT_NE(statement, nullptr);
  try {
    table->bind(":sauce", std::string("w"), statement);
    ADD_FAILURE() << "bound";
  } catch (const SqlServiceException& e) {
    EXPECT_EQ(e.code().value(), 1);
    EXPECT_EQ(e.message(), "Parameter not in range");
  }
  EXPECT_EQ(log.count("bind text Failed to locate parameter ':sauce from 1 available"), 1);
  // SQLite refuses a position out of range: its code, no message.
  try {
    // Positions count from 1 and the statement has a single parameter, so 2 is the first position
    // out of range.
    table->bind(2, std::int32_t{1}, statement);
    ADD_FAILURE() << "bound";
  } catch (const SqlServiceException& e) {
    EXPECT_EQ(e.code().value(), SQLITE_RANGE);
    EXPECT_EQ(e.message(), "");
  }
  // The caller owns a slot it passes in. It has to be finalized before the store goes, because
  // sqlite3_close returns SQLITE_BUSY while a statement is still open.
  sqlite3_finalize(statement);
}

TEST(TimelineStatements, ASlotIsPreparedOnceAndAFailedTextLeavesItEmpty) {
  StoreFixture f;
  LogCapture log;
  auto table = f.table("Unknown");
  // A null slot is what asks for a statement to be prepared, so the variable must be initialized.
  // After a failure it is null again and can be used for another attempt.
  sqlite3_stmt* slot = nullptr;
  try {
    table->prepareSqlStatement("select * from NoSuchTable", slot);
    ADD_FAILURE() << "prepared";
  } catch (const SqlServiceException& e) {
    EXPECT_EQ(e.code().value(), SQLITE_ERROR);
    EXPECT_EQ(e.message(), "no such table: NoSuchTable");
  }
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(log.count("prepareSqlStatement Failed to prepare select * from NoSuchTable error(1)"),
            1);

  table->prepareSqlStatement("select 1", slot);
  sqlite3_stmt* const first = slot;
  // The slot is filled, so the new text is ignored: the same statement stays and its text is still
  // "select 1". Reusing a slot for different SQL needs a finalize and a reset to null first.
  table->prepareSqlStatement("select 2", slot);
  EXPECT_EQ(slot, first);
  EXPECT_STREQ(sqlite3_sql(slot), "select 1");
  EXPECT_EQ(log.count("prepareSqlStatement select 1"), 1);
  EXPECT_EQ(log.count("prepareSqlStatement select 2"), 0);
  // A statement that returns a row is not one executeSqlStatement runs.
  try {
    // The step ends with SQLITE_ROW where a finished statement gives SQLITE_DONE, and the
    // unexpected result becomes the code of the exception.
    table->executeSqlStatement(slot);
    ADD_FAILURE() << "ran";
  } catch (const SqlServiceException& e) {
    EXPECT_EQ(e.code().value(), SQLITE_ROW);
  }
  sqlite3_finalize(slot);
}

// The selection filters on flag and source together and builds the event type that belongs to the
// table. Of the four rows written, two are pending for "a", one is already uploaded and one
// belongs to "b".
TEST(TimelineSelection, PendingRowsOfOneSourceWithTheirValues) {
  StoreFixture f;
  auto performance = f.table("ActivityPerformanceEstimated");
  auto daily = f.table("DailyActivity");
  auto write = [](const std::shared_ptr<TimelineTable>& table, std::shared_ptr<TimelineEvent> e) {
    table->sqlInsert(e);
  };
  auto level = std::make_shared<ActivityPerformanceEstimatedEvent>("2021-06-15T10:00:00Z", "a", -1,
                                                                   "{\"p\":1}", true);
  // This table has a FLOAT value column, which is filled from realValue and not from the integer
  // value. 3.25 has an exact binary form, so it can be compared for equality after the round trip.
  level->realValue = 3.25;
  write(performance, level);
  write(daily,
        std::make_shared<DailyActivityEvent>("2021-06-15T10:00:00Z", "a", 100, "{\"d\":1}", true));
  write(daily,
        std::make_shared<DailyActivityEvent>("2021-06-15T11:00:00Z", "a", 200, "{\"d\":2}", false));
  write(daily,
        std::make_shared<DailyActivityEvent>("2021-06-15T12:00:00Z", "b", 300, "{\"d\":3}", true));

  TimelineEventList events;
  performance->sqlSelect(true, "a", events);
  daily->sqlSelect(true, "a", events);
  f.table("Unknown")->sqlSelect(true, "a", events);  // no rows: nothing added
  ASSERT_EQ(events.size(), 2u);
  // The list holds base pointers, and the cast succeeds only if the selection built the matching
  // type. The performance table was read first, so its event is at the front.
  auto read = std::dynamic_pointer_cast<ActivityPerformanceEstimatedEvent>(events.front());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->realValue, 3.25);
  // The column holds 3.25, so this -1 does not come from the row: the integer value of such an
  // event is not stored.
  EXPECT_EQ(read->value, -1);
  EXPECT_EQ(read->zml, "{\"p\":1}");
  auto day = std::dynamic_pointer_cast<DailyActivityEvent>(events.back());
  ASSERT_TRUE(day);
  EXPECT_EQ(day->value, 100);
  EXPECT_EQ(day->source, "a");
  EXPECT_EQ(day->timeText, "2021-06-15T10:00:00+00:00");

  // A fresh list is needed, as the selection would add to the two events already in the first one.
  TimelineEventList uploaded;
  daily->sqlSelect(false, "a", uploaded);
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_EQ(uploaded.front()->value, 200);
}

TEST(TimelineSelection, RowsWithoutAReadableTimeAreSkippedSilently) {
  StoreFixture f;
  auto good = std::make_shared<UnknownEvent>("2021-06-15T10:00:00Z", "a", "{}");
  good->isPendingUpload = true;
  f.table("Unknown")->sqlInsert(good);
  // A row that another program wrote with a text where the seconds go.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(f.databaseFile().c_str(), &db), SQLITE_OK);
  // A column of type INTEGER keeps a text that is not a number as text, so SQLite accepts 'later'.
  // Flag and source match the selection below, which leaves the time as the only reason to skip
  // the row.
  ASSERT_EQ(sqlite3_exec(db, "insert into Unknown values ('later', 1, 'a', '{}')", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  LogCapture log;
  TimelineEventList events;
  f.table("Unknown")->sqlSelect(true, "a", events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events.front()->timeText, "2021-06-15T10:00:00+00:00");
  EXPECT_EQ(log.count("[ERROR]"), 0);
}

TEST(TimelineSelection, TimeRangesAndDeletesKeyOnSeconds) {
  StoreFixture f;
  auto table = f.table("RecoveryTime");
  for (int hour = 8; hour <= 12; ++hour) {
    char time[32];
    std::snprintf(time, sizeof time, "2021-06-15T%02d:00:00Z", hour);
    table->sqlInsert(std::make_shared<RecoveryTimeEvent>(time, "w", hour, "{}", true));
  }
  // 11:00+01:00 is 10:00 UTC, so this removes the row of hour 10. Its value 0 differs from the
  // stored 10, which shows that the delete goes by time and source alone.
  table->sqlDelete(std::make_shared<RecoveryTimeEvent>("2021-06-15T11:00:00+01:00", "w", 0, "{}"));
  TimelineEventList events;
  // Both ends of the range belong to it: the rows at 9:00 and 12:00 are returned, and the one at
  // 8:00 is not.
  table->sqlSelect(
      boost::posix_time::ptime(boost::gregorian::date(2021, 6, 15), boost::posix_time::hours(9)),
      boost::posix_time::ptime(boost::gregorian::date(2021, 6, 15), boost::posix_time::hours(12)),
      events);
  std::vector<int> hours;
  for (const auto& e : events) hours.push_back(e->value);
  EXPECT_EQ(hours, (std::vector<int>{9, 11, 12}));  // 10:00 UTC was deleted
}

// The version table has the same interface as the event tables but takes only DBInfoEvent, and
// only its insert has an effect. Updates and deletes return without an error, so the row stays at
// 1.2.
TEST(TimelineVersionTable, WritesItsRowAndIgnoresUpdatesAndDeletes) {
  StoreFixture f;
  const auto& version = f.store->getVersionTable();
  ASSERT_TRUE(version);
  version->sqlInsert(std::make_shared<DBInfoEvent>(1, 2));
  version->sqlUpdate(std::make_shared<DBInfoEvent>(3, 4));
  version->sqlDelete(std::make_shared<DBInfoEvent>(1, 2));
  EXPECT_EQ(TimelineTest::queryText(f.databaseFile(),
                                    "select majorVersion || '.' || minorVersion from DbVersion"),
            "1.2");
  try {
    // An event of the wrong kind is refused with SQLITE_MISUSE rather than ignored, so a mix-up of
    // tables shows at the call.
    version->sqlInsert(std::make_shared<UnknownEvent>("2021-06-15T10:00:00Z", "w", "{}"));
    ADD_FAILURE() << "written";
  } catch (const SqlServiceException& e) {
    EXPECT_EQ(e.code().value(), SQLITE_MISUSE);
  }
  // A version row is no timeline event either.
  EXPECT_THROW(f.table("Unknown")->sqlInsert(std::make_shared<DBInfoEvent>(1, 2)),
               SqlServiceException);
}

}  // namespace
