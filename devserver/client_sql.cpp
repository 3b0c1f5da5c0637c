/*
 * Runs client SQL against a SQLite store. Four statement shapes, written in another dialect (top,
 * isnull, getdate, exec), are recognised by normalising the text and comparing it with normalised
 * templates. Normalising lowercases the text, collapses blanks, and replaces each literal with '?'
 * while collecting the literal. Recognised shapes are rewritten as SQLite statements with the
 * literals bound as parameters, or passed to the store. Any other statement runs under a Guard
 * whose progress handler enforces a deadline and whose authorizer limits tables and actions. Rows
 * are turned into a data::RecordSet whose column types come from the values seen.
 */
#include "devserver/client_sql.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <strings.h>

#include "devserver/store.h"
#include "platform/data/record_set.h"

namespace devserver {

namespace {

// Letters, digits and a literal's mark keep one blank between them.
bool IsWordChar(char c) {
  // Bytes with the high bit set count as word characters, so a blank next to multibyte UTF-8 text
  // is kept. '?' counts too, so "'x' and" normalises to "? and".
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '?' || (c & 0x80);
}

// The pop-up's statements as the core writes them; literals stand where the
// core puts its texts. Each optional "not in" list sits just before the order.
constexpr std::string_view kFetchHead =
    " select top 1 po00701,po00702,po00703,po00604,po00605,pj00402,po00802=isnull(po00802,'')     from vxpo006 "
    "left join vxpo008 on po00801=po00601,    vxpo007 left join vxpj004 on po00703=pj00401     where "
    "po00702=po00601 and po00708=0 and po00710=0 and po00704='' ";
// In the core's text, each excluded id follows this opener as a literal, separated by commas and
// closed with ")".
constexpr std::string_view kFetchNotIn = " and po00701 not in (";
constexpr std::string_view kFetchTail = " order by po00705";
constexpr std::string_view kMarkRead =
    " update vxpo007 set po00708=1,po00707=convert(varchar(19),getdate(),120) where po00708=0 and po00701=''";
constexpr std::string_view kSendReply = "exec vxpo006_SendInsert '', '','',''";
constexpr std::string_view kMemoHead =
    "Select distinct po01501,subject=po01502,content=po01503,po01504,      po01505,po01506,po01512,"
    "pj00402=isnull(pj00402,'') from vxpo015       left join vxpo016 on po01501=po01601       left join vxpj004 "
    "on po01512=pj00401       where (po01509=0 or po01509=1) and (dateadd(minute,(-1)*po01508,po01504+' '+"
    "po01505)<=GetDate())       and (po01602='' or po01512='')       and convert(varchar(10),(dateadd(minute,"
    "(-1)*po01508,po01504+' '+po01505)),21)=convert(varchar(10),getDate(),21)";
constexpr std::string_view kMemoNotIn = " and po01501 not in (";
constexpr std::string_view kMemoTail = " order by po01505 desc";

// Lookup compares the template's data pointer, not its content. Each of the file's constants is
// normalised once per thread, and the returned reference stays valid because a deque does not move
// its elements on emplace_back.
const std::string& Norm(std::string_view sql) {
  // Templates are normalised once; a few of them only.
  static thread_local std::deque<std::pair<const char*, std::string>> cache;  // references stay valid
  for (const auto& [key, text] : cache)
    if (key == sql.data()) return text;
  cache.emplace_back(sql.data(), NormaliseSql(sql).Text);
  return cache.back().second;
}

// Matches head [not-in "(" ?,?... ")"] tail; the number of list literals, or -1.
int MatchWithList(std::string_view text, std::string_view head, std::string_view not_in, std::string_view tail) {
  const std::string& h = Norm(head);
  const std::string& t = Norm(tail);
  if (text.size() < h.size() + t.size() || text.substr(0, h.size()) != h ||
      text.substr(text.size() - t.size()) != t)
    return -1;
  // The head ends with a literal and the tail starts with a word, so a blank kept after the '?'
  // appears in the middle even when there is no list.
  std::string_view middle = text.substr(h.size(), text.size() - h.size() - t.size());
  // The blanks kept between a literal's mark and a word belong to neither part.
  while (!middle.empty() && middle.front() == ' ') middle.remove_prefix(1);
  while (!middle.empty() && middle.back() == ' ') middle.remove_suffix(1);
  if (middle.empty()) return 0;
  const std::string& n = Norm(not_in);
  if (middle.substr(0, n.size()) != n || middle.back() != ')') return -1;
  middle = middle.substr(n.size(), middle.size() - n.size() - 1);
  int count = 0;
  for (size_t i = 0; i < middle.size(); ++i) {
    const bool want_mark = i % 2 == 0;
    if (middle[i] != (want_mark ? '?' : ',')) return -1;
    count += want_mark;
  }
  return middle.size() % 2 == 1 ? count : -1;
}

// Normalises on every call, unlike Norm; it gives 2 for the fetch head and 5 for the memo head.
size_t LiteralCount(std::string_view sql) { return NormaliseSql(sql).Literals.size(); }

// The type flags start true and are cleared by values that contradict them; AnyValue stays false
// when every value is NULL.
struct Column {
  std::string Name;
  bool Int = true, Int32 = true, Float = true, Blob = false, AnyValue = false;
};

// Steps the statement to its end, building the record set; force_text types
// every column as text.
std::string BuildRecordSet(sqlite3_stmt* stmt, bool force_text, int max_rows) {
  const int count = sqlite3_column_count(stmt);
  std::vector<Column> columns(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) columns[i].Name = sqlite3_column_name(stmt, i);
  std::vector<std::vector<data::Value>> rows;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // The check runs before a row is stored, so exactly max_rows rows succeed and one more throws.
    if (static_cast<int>(rows.size()) >= max_rows)
      throw DevError("结果超过" + std::to_string(max_rows) + "行");
    std::vector<data::Value> row;
    row.reserve(count);
    for (int i = 0; i < count; ++i) {
      Column& c = columns[i];
      const int type = sqlite3_column_type(stmt, i);
      if (type == SQLITE_NULL) {
        row.emplace_back();
        continue;
      }
      c.AnyValue = true;
      if (type == SQLITE_BLOB) {
        c.Blob = true;
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        // SQLite returns a null pointer for a zero-length blob, so "" with its 0 bytes stands in.
        row.emplace_back(std::string(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
        continue;
      }
      // With force_text, integers and floats fall through to the text branch, where
      // sqlite3_column_text converts them.
      if (type == SQLITE_INTEGER && !force_text) {
        const sqlite3_int64 v = sqlite3_column_int64(stmt, i);
        if (v < INT_MIN || v > INT_MAX) c.Int32 = false;
        row.emplace_back(v);
        continue;
      }
      if (type == SQLITE_FLOAT && !force_text) {
        c.Int = false;
        row.emplace_back(sqlite3_column_double(stmt, i));
        continue;
      }
      c.Int = c.Float = false;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      row.emplace_back(std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    }
    rows.push_back(std::move(row));
  }
  // SQLITE_INTERRUPT comes from Guard::Progress returning 1 after the deadline.
  if (rc != SQLITE_DONE) {
    if (rc == SQLITE_INTERRUPT) throw DevError("语句执行超过时限");
    throw DevError(std::string("SQL错误:") + sqlite3_errmsg(sqlite3_db_handle(stmt)));
  }
  std::vector<data::FieldDef> defs;
  // Values 1 and 3000000000 give "i8", 1 and 2.5 give "float", and 1 with 'a' gives "string". A
  // column of only NULLs is "string", and any blob makes the column "bin.hex" even with
  // force_text.
  for (const Column& c : columns) {
    std::string type = "string";
    if (!force_text && c.AnyValue && !c.Blob) {
      if (c.Int) type = c.Int32 ? "int" : "i8";
      else if (c.Float) type = "float";
    } else if (c.Blob) {
      type = "bin.hex";
    }
    defs.emplace_back(c.Name, type);
  }
  data::RecordSet rs;
  rs.CreateDataSet(std::move(defs));
  for (const auto& row : rows) rs.AppendRecord(row);
  return rs.SaveToString();
}

// Constructing a Guard installs a deadline check that runs every 1000 virtual machine steps.
// Authorize adds the table and action check, and the destructor removes both from the connection.
struct Guard {
  Guard(sqlite3* db, std::chrono::milliseconds limit) : db_(db), deadline_(std::chrono::steady_clock::now() + limit) {
    sqlite3_progress_handler(db_, 1000, &Guard::Progress, this);
  }
  ~Guard() {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    sqlite3_set_authorizer(db_, nullptr, nullptr);
  }
  // SQLite consults the authorizer while it prepares a statement, so this must be called before
  // sqlite3_prepare_v2 to have any effect.
  void Authorize() { sqlite3_set_authorizer(db_, &Guard::Check, nullptr); }
  static int Progress(void* self) {
    return std::chrono::steady_clock::now() > static_cast<Guard*>(self)->deadline_ ? 1 : 0;
  }
  static bool IsApplicationTable(const char* name) {
    // name[1] is read only when name[0] matched, so a one-letter name stops at its terminating
    // NUL.
    return name && (name[0] == 'v' || name[0] == 'V') && (name[1] == 'x' || name[1] == 'X');
  }
  // For reads and writes, a is the table name; for functions, b is the function name. A
  // SQLITE_DENY result makes the prepare fail.
  static int Check(void*, int action, const char* a, const char* b, const char*, const char*) {
    switch (action) {
      case SQLITE_SELECT:
      case SQLITE_RECURSIVE:
        return SQLITE_OK;
      case SQLITE_READ:
        // count(*) reads no column (empty name), of a common table expression too.
        return IsApplicationTable(a) || (b && !*b) ? SQLITE_OK : SQLITE_DENY;
      case SQLITE_INSERT:
      case SQLITE_UPDATE:
      case SQLITE_DELETE:
        return IsApplicationTable(a) ? SQLITE_OK : SQLITE_DENY;
      case SQLITE_FUNCTION:
        return b && strcasecmp(b, "load_extension") == 0 ? SQLITE_DENY : SQLITE_OK;
      default:  // ATTACH, DETACH, PRAGMA, schema changes, transactions...
        return SQLITE_DENY;
    }
  }
  sqlite3* db_;
  std::chrono::steady_clock::time_point deadline_;
};

// A tail holding a comment fails this test, but the second prepare in RunGuarded then finds no
// statement and accepts it.
bool OnlyBlanks(const char* tail) {
  for (; *tail; ++tail)
    if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') return false;
  return true;
}

}  // namespace

// For example, "Select  A ,'it''s'  FROM t" becomes "select a,? from t" with the literal "it's". A
// doubled quote inside a literal becomes one quote, and an unclosed literal returns early with
// Complete false.
NormalisedSql NormaliseSql(std::string_view sql) {
  NormalisedSql out;
  out.Text.reserve(sql.size());
  bool blank = false;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'') {
      std::string literal;
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= sql.size()) {
          out.Complete = false;
          return out;
        }
        if (sql[j] == '\'') {
          if (j + 1 < sql.size() && sql[j + 1] == '\'') {
            literal += '\'';
            ++j;
            continue;
          }
          break;
        }
        literal += sql[j];
      }
      out.Literals.push_back(std::move(literal));
      out.Text += '?';
      // A blank before a literal is dropped ("like 'x'" gives "like?") while a blank after it is
      // kept before a word. Templates and input follow the same rules, so they still compare
      // equal.
      blank = false;
      i = j;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = true;
      continue;
    }
    if (blank && !out.Text.empty() && IsWordChar(out.Text.back()) && IsWordChar(c)) out.Text += ' ';
    blank = false;
    out.Text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

RecognisedSql RecogniseSql(std::string_view sql) {
  NormalisedSql n = NormaliseSql(sql);
  RecognisedSql r;
  if (!n.Complete) return r;
  const auto& lit = n.Literals;
  auto take = [&](SqlShape shape) {
    r.Shape = shape;
    r.Literals = std::move(n.Literals);
    return r;
  };
  // For a fetch with po00704='u1' and not in ('7','9'), the literals are "", "u1", "7", "9": the
  // template's 2 plus a list of 2. The first must be the empty isnull default.
  if (int list = MatchWithList(n.Text, kFetchHead, kFetchNotIn, kFetchTail);
      list >= 0 && lit.size() == LiteralCount(kFetchHead) + list && lit[0].empty())
    return take(SqlShape::FetchMessage);
  if (n.Text == Norm(kMarkRead) && lit.size() == 1) return take(SqlShape::MarkRead);
  if (n.Text == Norm(kSendReply) && lit.size() == 4) return take(SqlShape::SendReply);
  // Literals 0, 1 and 4 are the template's own '' and ' ' pieces, so only 2 and 3 and the list
  // carry client values.
  if (int list = MatchWithList(n.Text, kMemoHead, kMemoNotIn, kMemoTail);
      list >= 0 && lit.size() == LiteralCount(kMemoHead) + list && lit[0].empty() && lit[1] == " " && lit[4] == " ")
    return take(SqlShape::FetchMemos);
  return r;
}

ClientSql::ClientSql(Store& store, std::chrono::milliseconds time_limit) : store_(store), time_limit_(time_limit) {}

// A recognised write shape is refused with the same error RunGuarded gives a writing statement.
// Unrecognised text runs read-only under the authorizer.
std::string ClientSql::Open(std::string_view sql) {
  const RecognisedSql shape = RecogniseSql(sql);
  if (shape.Shape == SqlShape::FetchMessage || shape.Shape == SqlShape::FetchMemos) return OpenShape(shape);
  if (shape.Shape != SqlShape::None) throw DevError("打开数据集的语句不能修改数据");
  return RunGuarded(sql, true);
}

void ClientSql::Execute(std::string_view sql) {
  const RecognisedSql shape = RecogniseSql(sql);
  if (shape.Shape == SqlShape::MarkRead || shape.Shape == SqlShape::SendReply) return ExecuteShape(shape);
  if (shape.Shape != SqlShape::None) {
    OpenShape(shape);  // a select run as a command: its rows are not wanted
    return;
  }
  RunGuarded(sql, false);
}

// With a list of "7" and "9", binds become {lit[1], "7", "9"} and the text gains " not in
// (?2,?3)". Ids are cast to text so they compare with the text literals. The Guard here sets only
// the deadline, and it is created after the statement is prepared but before BuildRecordSet steps
// it.
std::string ClientSql::OpenShape(const RecognisedSql& sql) {
  const auto& lit = sql.Literals;
  std::string text;
  std::vector<std::string> binds;
  size_t list_from;
  if (sql.Shape == SqlShape::FetchMessage) {
    text =
        "select cast(d.po00701 as text) as po00701, cast(d.po00702 as text) as po00702, d.po00703 as po00703, "
        "m.po00604 as po00604, m.po00605 as po00605, ifnull(u.pj00402,'') as pj00402, "
        "ifnull((select a.po00802 from vxpo008 a where a.po00801 = m.po00601 limit 1),'') as po00802 "
        "from vxpo007 d join vxpo006 m on d.po00702 = m.po00601 left join vxpj004 u on d.po00703 = u.pj00401 "
        "where d.po00708 = 0 and d.po00710 = 0 and d.po00704 = ?1";
    binds = {lit[1]};
    list_from = 2;
  } else {
    text =
        "select distinct cast(m.po01501 as text) as po01501, m.po01502 as subject, m.po01503 as content, "
        "m.po01504 as po01504, m.po01505 as po01505, m.po01506 as po01506, m.po01512 as po01512, "
        "ifnull(u.pj00402,'') as pj00402 from vxpo015 m left join vxpo016 r on m.po01501 = r.po01601 "
        "left join vxpj004 u on m.po01512 = u.pj00401 where m.po01509 in (0,1) "
        "and datetime(m.po01504 || ' ' || m.po01505, (-m.po01508) || ' minutes') <= datetime('now','localtime') "
        "and (r.po01602 = ?1 or m.po01512 = ?2) "
        "and date(datetime(m.po01504 || ' ' || m.po01505, (-m.po01508) || ' minutes')) = date('now','localtime')";
    binds = {lit[2], lit[3]};
    list_from = 5;
  }
  if (lit.size() > list_from) {
    text += sql.Shape == SqlShape::FetchMessage ? " and cast(d.po00701 as text) not in (" : " and cast(m.po01501 as text) not in (";
    for (size_t i = list_from; i < lit.size(); ++i) {
      text += (i > list_from ? ",?" : "?") + std::to_string(binds.size() + 1);
      binds.push_back(lit[i]);
    }
    text += ")";
  }
  text += sql.Shape == SqlShape::FetchMessage ? " order by d.po00705 limit 1" : " order by m.po01505 desc";
  Statement stmt(store_.Db(), text);
  for (size_t i = 0; i < binds.size(); ++i) stmt.Bind(static_cast<int>(i + 1), binds[i]);
  Guard guard(store_.Db().Handle(), time_limit_);
  return BuildRecordSet(stmt.Handle(), true, kMaxRows);
}

void ClientSql::ExecuteShape(const RecognisedSql& sql) {
  const auto& lit = sql.Literals;
  if (sql.Shape == SqlShape::SendReply) {
    // The four literals of the exec call are passed in their written order.
    store_.SendMessage(lit[0], lit[1], lit[2], lit[3]);
    return;
  }
  // The read flag and a 19-character local timestamp are set only on a row whose flag is still 0.
  Statement(store_.Db(),
            "update vxpo007 set po00708 = 1, po00707 = strftime('%Y-%m-%d %H:%M:%S','now','localtime') "
            "where po00708 = 0 and po00701 = ?1")
      .Bind(1, lit[0])
      .Run();
}

std::string ClientSql::RunGuarded(std::string_view sql, bool read_only) {
  sqlite3* db = store_.Db().Handle();
  Guard guard(db, time_limit_);
  guard.Authorize();
  // tail points into text, which lives until the function returns, so the second prepare can still
  // use it.
  const std::string text(sql);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &raw, &tail) != SQLITE_OK)
    throw DevError(std::string("SQL错误:") + sqlite3_errmsg(db));
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  // Prepare succeeds with no statement when the text holds only blanks or comments.
  if (!stmt) throw DevError("SQL错误:没有语句");
  // Whatever follows must be blanks or comments: one statement a request.
  sqlite3_stmt* next = nullptr;
  if (!OnlyBlanks(tail)) {
    const char* rest = nullptr;
    // Any failure here, or a second statement, rejects the request, so one request cannot carry a
    // write after a read.
    const int rc = sqlite3_prepare_v2(db, tail, -1, &next, &rest);
    sqlite3_finalize(next);
    if (rc != SQLITE_OK || next) throw DevError("一次只能执行一条语句");
  }
  if (read_only && !sqlite3_stmt_readonly(stmt.get())) throw DevError("打开数据集的语句不能修改数据");
  if (read_only) return BuildRecordSet(stmt.get(), false, kMaxRows);
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  if (rc == SQLITE_INTERRUPT) throw DevError("语句执行超过时限");
  if (rc != SQLITE_DONE) throw DevError(std::string("SQL错误:") + sqlite3_errmsg(db));
  return {};
}

}  // namespace devserver
