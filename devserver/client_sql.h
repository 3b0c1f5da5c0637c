// The SQL that the core and its modules send in 103101 (open) and 103401
// (execute). The four statements of the instant-message pop-up are
// recognised by their shape (blanks and line breaks normalised, literals read
// with SQL quoting, so '' is one quote) and run as fixed SQLite statements
// with the literals bound: a text typed by a user is stored exactly, and a
// literal that the core quoted badly breaks the shape and fails visibly.
//
// Any other text runs as SQLite SQL under guard: one statement a request, an
// open must not write (sqlite3_stmt_readonly), only the application tables
// (names beginning "vx") may be touched, no schema change, ATTACH, DETACH,
// PRAGMA or extension loading, at most kMaxRows rows and a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

class Store;

// The statements of the pop-up, by shape.
enum class SqlShape { None, FetchMessage, MarkRead, SendReply, FetchMemos };

struct RecognisedSql {
  SqlShape Shape = SqlShape::None;
  // The literals in order of appearance (quotes undone).
  std::vector<std::string> Literals;
};

// Blanks and case normalised, literals replaced by '?', as the shapes are compared.
struct NormalisedSql {
  std::string Text;
  std::vector<std::string> Literals;
  bool Complete = true;  // false when a literal does not close
};
NormalisedSql NormaliseSql(std::string_view sql);
RecognisedSql RecogniseSql(std::string_view sql);

class ClientSql {
 public:
  static constexpr int kMaxRows = 100000;

  explicit ClientSql(Store& store, std::chrono::milliseconds time_limit = std::chrono::seconds(10));

  // 103101: the persisted record set of the result. Raises DevError with the
  // text for the peer.
  std::string Open(std::string_view sql);
  // 103401.
  void Execute(std::string_view sql);

 private:
  std::string OpenShape(const RecognisedSql& sql);
  void ExecuteShape(const RecognisedSql& sql);
  std::string RunGuarded(std::string_view sql, bool read_only);

  Store& store_;
  std::chrono::milliseconds time_limit_;
};

}  // namespace devserver
