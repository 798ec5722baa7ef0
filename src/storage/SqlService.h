// The thin SQL layer over SQLite's C interface: the "sql" error category,
// the layer's exception, opening a database file with a schema, and the
// base of every table handler with its cached prepared statements,
// parameter binding, execution and row-by-row selection.
//
// Failures: this layer (and the table handlers on it) throws
// SqlServiceException; the timeline store above turns it into results and
// ERROR lines, so storage's callers never see it but when opening the store.
//
// Nothing here takes a lock: a connection and the statements prepared on
// it are used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Exceptions.h"

namespace SQLService {

// The process-wide category of SQLite result codes; its name is "sql" and
// the message of a code is SQLite's own text for it.
const boost::system::error_category& sql_category();

// The error code of a SQLite result code (the value is the code unchanged).
boost::system::error_code make_sql_error_code(int code);

// The one failure of this layer: an error code of the "sql" category and
// the connection's message (empty where SQLite gives none). One of the
// library's exceptions: what() gives the message, or the code's text when
// the message is empty; callers that need the code catch it by this type.
class SqlServiceException : public HolvineException {
 public:
  SqlServiceException(boost::system::error_code code, std::string message);
  ~SqlServiceException() override;

  const boost::system::error_code& code() const { return mCode; }
  const std::string& message() const { return mMessage; }

 private:
  boost::system::error_code mCode;
  std::string mMessage;
};

// Base of every row object handed to a table handler.
class Event {
 public:
  virtual ~Event();
};

class SqlService {
 public:
  // Opens (or creates) the file at path read-write and executes the schema
  // text in one call. On success the connection is written to handle. On
  // failure the half-open connection is closed, handle is set to null and
  // SqlServiceException carries SQLite's result code and message.
  void init(const char* path, const char* schema, sqlite3** handle);
};

// One table with its six statement slots (insert, replace, update, delete,
// selection by time range, selection of pending rows). A slot is prepared
// on first use and reused for the life of the handler, whatever SQL text
// later calls pass; the destructor finalizes the slots. The connection is
// shared by all tables and not owned.
//
// Every operation reports failure only by throwing SqlServiceException.
class SQLTable {
 public:
  // Performs one step of a selection and turns a row into a result; returns
  // SQLite's result code of that step (SQLITE_ROW to go on).
  using RowCallback = int (*)(sqlite3_stmt* statement, void* userData);

  SQLTable(sqlite3* db, std::string tableName, std::uint8_t columnCount);
  virtual ~SQLTable();
  SQLTable(const SQLTable&) = delete;
  SQLTable& operator=(const SQLTable&) = delete;

  virtual void sqlInsert(const std::shared_ptr<Event>& event) = 0;
  virtual void sqlUpdate(const std::shared_ptr<Event>& event) = 0;
  virtual void sqlDelete(const std::shared_ptr<Event>& event) = 0;

  const std::string& getTableName() const { return mTableName; }
  std::uint8_t getColumnCount() const { return mColumnCount; }
  sqlite3* getDatabase() const { return mDb; }

  // Resets the statement and clears all of its bindings.
  void unbind(sqlite3_stmt* statement);

  // Binding by 1-based position; SQLite's refusal throws with its result
  // code and an empty message. Texts are bound without a copy: the caller
  // keeps the text alive until the statement has run.
  void bind(int position, std::int32_t value, sqlite3_stmt* statement);
  void bind(int position, std::int64_t value, sqlite3_stmt* statement);
  void bind(int position, double value, sqlite3_stmt* statement);
  void bind(int position, std::string_view value, sqlite3_stmt* statement);

  // Binding by parameter name, leading ':' included. A name the statement
  // does not have throws code 1 with "Parameter not in range".
  void bind(const char* name, std::int32_t value, sqlite3_stmt* statement);
  void bind(const char* name, double value, sqlite3_stmt* statement);
  void bind(const char* name, const std::string& value, sqlite3_stmt* statement);

  // Prepares the text into the slot unless the slot already holds a
  // statement. A text that does not prepare leaves the slot empty.
  void prepareSqlStatement(const std::string& sql, sqlite3_stmt*& slot);

  // One step of a statement that returns no rows; anything but SQLITE_DONE
  // throws with the result and the connection's message.
  void executeSqlStatement(sqlite3_stmt* statement);

  // Calls the callback while it returns SQLITE_ROW and returns at
  // SQLITE_DONE; any other result throws as above (rows already taken by
  // the callback stay taken).
  void executeSqlSelectStatement(sqlite3_stmt* statement, RowCallback callback, void* userData);

 protected:
  std::string mTableName;
  std::uint8_t mColumnCount;
  sqlite3* mDb;
  sqlite3_stmt* mInsertStatement = nullptr;
  sqlite3_stmt* mReplaceStatement = nullptr;
  sqlite3_stmt* mUpdateStatement = nullptr;
  sqlite3_stmt* mDeleteStatement = nullptr;
  sqlite3_stmt* mSelectRangeStatement = nullptr;
  sqlite3_stmt* mSelectPendingStatement = nullptr;

 private:
  [[noreturn]] void throwLastError(int code) const;
  // The position of a named parameter; a missing one logs the line of its
  // kind (integer or text binding) and throws.
  int namedPosition(const char* name, bool text, sqlite3_stmt* statement) const;
};

}  // namespace SQLService
