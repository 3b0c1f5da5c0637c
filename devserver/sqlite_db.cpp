/*
 * Wraps an SQLite connection and its prepared statements so that every failing call throws
 * DevError carrying SQLite's own message. Database opens the file and owns the handle. Statement
 * holds a reference to its Database, so the Database must outlive every Statement made from it,
 * and Statement reports its failures through Database::Fail. Step resets the statement after its
 * last row or after an error, so the statement can be stepped again without an explicit Reset.
 */
#include "devserver/sqlite_db.h"

namespace devserver {

Database::Database(const std::string& path) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 leaves the handle null only when it cannot allocate it; otherwise the handle
    // carries the error message and must still be closed.
    const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DevError("cannot open the database " + path + ": " + why);
  }
  sqlite3_extended_result_codes(db_, 1);
  // Waits up to 5000 ms for a lock held by another connection to the same file before a call fails
  // as busy.
  sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::Exec(std::string_view sql) {
  char* error = nullptr;
  // sqlite3_exec runs every statement in the text in turn, which lets Exec take whole scripts such
  // as the schema; the copy supplies the terminating NUL that a string_view lacks.
  if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string why = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw DevError(why);
  }
}

void Database::Fail(std::string_view what) const {
  throw DevError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

Statement::Statement(const Database& db, std::string_view sql) : db_(db) {
  // The SQL length is passed, so the view needs no terminating NUL.
  if (sqlite3_prepare_v3(db.Handle(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_,
                         nullptr) != SQLITE_OK)
    db.Fail("prepare");
}

Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's view may end as soon as Bind
  // returns.
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    db_.Fail("bind");
  return *this;
}

Statement& Statement::Bind(int index, std::int64_t number) {
  if (sqlite3_bind_int64(stmt_, index, number) != SQLITE_OK) db_.Fail("bind");
  return *this;
}

Statement& Statement::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_.Fail("bind");
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt_);
    return false;
  }
  // The message is read before the reset so that it still describes the failed step.
  const std::string why = sqlite3_errmsg(db_.Handle());
  sqlite3_reset(stmt_);
  throw DevError(why);
}

std::string_view Statement::TextView(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // A NULL column gives a null pointer and so an empty view; the byte count is taken after the
  // text pointer, and the view may contain NUL bytes.
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string_view();
}

}  // namespace devserver
