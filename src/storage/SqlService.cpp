// The SQL layer: error category and exception, opening a database with its
// schema, and the table base's statement slots, binding and execution.
#include "storage/SqlService.h"

#include <utility>

#include "core/Log.h"

namespace SQLService {
namespace {

class SqlCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "sql"; }
  std::string message(int code) const override { return sqlite3_errstr(code); }
};

// Resets a statement when a run ends, however it ends, so that it holds no
// lock of the database until its next use.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* statement) : mStatement(statement) {}
  ~ResetOnExit() { sqlite3_reset(mStatement); }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* mStatement;
};

}  // namespace

const boost::system::error_category& sql_category() {
  static const SqlCategory category;
  return category;
}

boost::system::error_code make_sql_error_code(int code) {
  return boost::system::error_code(code, sql_category());
}

SqlServiceException::SqlServiceException(boost::system::error_code code, std::string message)
    : HolvineException(message.empty() ? code.message() : message),
      mCode(code),
      mMessage(std::move(message)) {}

SqlServiceException::~SqlServiceException() = default;

Event::~Event() = default;

void SqlService::init(const char* path, const char* schema, sqlite3** handle) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open(path, &db);
  if (rc != SQLITE_OK) {
    // Without memory for a connection SQLite hands back none.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    *handle = nullptr;
    throw SqlServiceException(make_sql_error_code(rc), std::move(message));
  }
  char* error = nullptr;
  rc = sqlite3_exec(db, schema, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    *handle = nullptr;
    throw SqlServiceException(make_sql_error_code(rc), std::move(message));
  }
  *handle = db;
}

SQLTable::SQLTable(sqlite3* db, std::string tableName, std::uint8_t columnCount)
    : mTableName(std::move(tableName)), mColumnCount(columnCount), mDb(db) {}

SQLTable::~SQLTable() {
  sqlite3_finalize(mInsertStatement);
  sqlite3_finalize(mReplaceStatement);
  sqlite3_finalize(mUpdateStatement);
  sqlite3_finalize(mDeleteStatement);
  sqlite3_finalize(mSelectRangeStatement);
  sqlite3_finalize(mSelectPendingStatement);
}

void SQLTable::throwLastError(int code) const {
  throw SqlServiceException(make_sql_error_code(code), sqlite3_errmsg(mDb));
}

void SQLTable::unbind(sqlite3_stmt* statement) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
}

void SQLTable::bind(int position, std::int32_t value, sqlite3_stmt* statement) {
  const int rc = sqlite3_bind_int(statement, position, value);
  if (rc != SQLITE_OK) throw SqlServiceException(make_sql_error_code(rc), "");
}

void SQLTable::bind(int position, std::int64_t value, sqlite3_stmt* statement) {
  const int rc = sqlite3_bind_int64(statement, position, value);
  if (rc != SQLITE_OK) throw SqlServiceException(make_sql_error_code(rc), "");
}

void SQLTable::bind(int position, double value, sqlite3_stmt* statement) {
  const int rc = sqlite3_bind_double(statement, position, value);
  if (rc != SQLITE_OK) throw SqlServiceException(make_sql_error_code(rc), "");
}

void SQLTable::bind(int position, std::string_view value, sqlite3_stmt* statement) {
  const int rc = sqlite3_bind_text64(statement, position, value.data(), value.size(), SQLITE_STATIC,
                                     SQLITE_UTF8);
  if (rc != SQLITE_OK) throw SqlServiceException(make_sql_error_code(rc), "");
}

int SQLTable::namedPosition(const char* name, bool text, sqlite3_stmt* statement) const {
  const int position = sqlite3_bind_parameter_index(statement, name);
  if (position == 0) {
    if (!text)
      HLOG_ERROR("%s Failed to locateparameter '%s from %d available", "bind", name,
                 sqlite3_bind_parameter_count(statement));
    else
      HLOG_ERROR("%s text Failed to locate parameter '%s from %d available", "bind", name,
                 sqlite3_bind_parameter_count(statement));
    throw SqlServiceException(make_sql_error_code(SQLITE_ERROR), "Parameter not in range");
  }
  return position;
}

void SQLTable::bind(const char* name, std::int32_t value, sqlite3_stmt* statement) {
  bind(namedPosition(name, false, statement), value, statement);
}

void SQLTable::bind(const char* name, double value, sqlite3_stmt* statement) {
  bind(namedPosition(name, false, statement), value, statement);
}

void SQLTable::bind(const char* name, const std::string& value, sqlite3_stmt* statement) {
  bind(namedPosition(name, true, statement), value, statement);
}

void SQLTable::prepareSqlStatement(const std::string& sql, sqlite3_stmt*& slot) {
  if (slot != nullptr) return;
  HLOG_DEBUG("%s %s", "prepareSqlStatement", sql.c_str());
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v2(mDb, sql.c_str(), -1, &statement, nullptr);
  if (rc != SQLITE_OK) {
    HLOG_ERROR("%s Failed to prepare %s error(%d)", "prepareSqlStatement", sql.c_str(), rc);
    sqlite3_finalize(statement);
    throwLastError(rc);
  }
  if (statement == nullptr) {
    // A text without a statement (empty or only a comment) prepares to
    // nothing; there is nothing to keep or to run.
    HLOG_ERROR("%s Failed to prepare %s error(%d)", "prepareSqlStatement", sql.c_str(),
               SQLITE_MISUSE);
    throw SqlServiceException(make_sql_error_code(SQLITE_MISUSE), "empty statement");
  }
  slot = statement;
}

void SQLTable::executeSqlStatement(sqlite3_stmt* statement) {
  ResetOnExit reset(statement);
  const int rc = sqlite3_step(statement);
  if (rc != SQLITE_DONE) throwLastError(rc);
}

void SQLTable::executeSqlSelectStatement(sqlite3_stmt* statement, RowCallback callback,
                                         void* userData) {
  ResetOnExit reset(statement);
  int rc;
  while ((rc = callback(statement, userData)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) throwLastError(rc);
}

}  // namespace SQLService
