/*
 * Keeps the dev server's state in one SQLite database. Opening the database creates every table,
 * index and counting trigger that is missing. The methods read and write users, account books,
 * settings, sync answers, messages and memos, each through short-lived Statements. Writes spanning
 * several rows run inside a transaction or savepoint, which is rolled back and the exception
 * rethrown on any failure. Catalogue payloads are cached per user, most recent first, and reused
 * only while a trigger-kept write count and the schema version match the values they were built
 * under.
 */
#include "devserver/store.h"

#include <algorithm>

#include "core/runtime/compress.h"
#include "platform/data/record_set.h"

namespace devserver {

namespace {

// Every statement is guarded by "if not exists", so the script runs at each open of an existing
// file; the single counter row is inserted only into an empty table, so the count survives
// reopening.
constexpr const char* kSchema = R"sql(
create table if not exists settings(key text primary key, value text not null);
create table if not exists users(
  user_id text primary key, user_code text not null unique, password_hash text not null,
  prj_level integer not null default 10, qq_id text not null default '', qq_password text not null default '',
  systemer integer not null default 0);
create table if not exists accbooks(acc_id text primary key, acc_name text not null);
create table if not exists catalogue(
  moduleCode integer primary key, windowCode integer not null, bsModule integer not null default 0,
  moduleCaption text not null default '', libName text not null default '', classCode text not null default '',
  defFunc text not null default '', defRight text not null default '');
create index if not exists catalogue_window on catalogue(windowCode);
create table if not exists rights(
  user_id text not null, moduleCode integer not null, moduleRight text not null,
  primary key(user_id, moduleCode));
-- Every write to the catalogue or the rights, by any connection, counts here:
-- a user's catalogue kept by the server is good while the count stands.
create table if not exists catalogue_writes(n integer not null);
insert into catalogue_writes select 0 where not exists (select 1 from catalogue_writes);
create trigger if not exists catalogue_writes_catalogue_insert after insert on catalogue
  begin update catalogue_writes set n = n + 1; end;
create trigger if not exists catalogue_writes_catalogue_update after update on catalogue
  begin update catalogue_writes set n = n + 1; end;
create trigger if not exists catalogue_writes_catalogue_delete after delete on catalogue
  begin update catalogue_writes set n = n + 1; end;
create trigger if not exists catalogue_writes_rights_insert after insert on rights
  begin update catalogue_writes set n = n + 1; end;
create trigger if not exists catalogue_writes_rights_update after update on rights
  begin update catalogue_writes set n = n + 1; end;
create trigger if not exists catalogue_writes_rights_delete after delete on rights
  begin update catalogue_writes set n = n + 1; end;
create table if not exists sync_items(op text primary key, item text not null);
create table if not exists vxpj004(pj00401 text primary key, pj00402 text not null default '');
create table if not exists vxpo006(po00601 integer primary key, po00604 text not null default '',
  po00605 text not null default '');
create table if not exists vxpo007(po00701 integer primary key, po00702 integer not null, po00703 text not null,
  po00704 text not null, po00705 integer not null, po00707 text, po00708 integer not null default 0,
  po00710 integer not null default 0);
create index if not exists vxpo007_unread on vxpo007(po00704, po00708, po00710, po00705);
create index if not exists vxpo007_pending on vxpo007(po00704) where po00708 = 0 and po00710 = 0;
create table if not exists vxpo008(po00801 integer not null, po00802 text not null default '');
create index if not exists vxpo008_message on vxpo008(po00801);
create table if not exists vxpo015(po01501 integer primary key, po01502 text not null default '',
  po01503 text not null default '', po01504 text not null, po01505 text not null, po01506 text not null,
  po01508 integer not null default 0, po01509 integer not null default 0, po01512 text not null);
create index if not exists vxpo015_creator on vxpo015(po01512);
create table if not exists vxpo016(po01601 integer not null, po01602 text not null);
create index if not exists vxpo016_user on vxpo016(po01602, po01601);
create index if not exists vxpo016_memo on vxpo016(po01601);
)sql";

// The number of catalogue_writes_* triggers in kSchema, three each on catalogue and on rights.
// Dropping one of those tables drops its triggers, and a lower count then turns caching off.
constexpr int kCatalogueWriteTriggers = 6;

}  // namespace

Store::Store(const std::string& path) : db_(path) {
  int on = 1;
  // Turns on SQLite's defensive mode and turns off extension loading for this connection; the last
  // argument receives the resulting setting.
  sqlite3_db_config(db_.Handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, &on);
  sqlite3_db_config(db_.Handle(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &on);
  // WAL lets other connections, such as the command line's, read and write while this one works;
  // an in-memory database is private and skips it.
  if (path != ":memory:") db_.Exec("pragma journal_mode=wal; pragma synchronous=normal;");
  CreateSchema();
}

void Store::CreateSchema() { db_.Exec(kSchema); }

void Store::AddUser(const UserRecord& user, std::string_view password, const PasswordCost& cost) {
  if (user.Id.empty() || user.Code.empty()) throw DevError("a user needs an id and a code");
  // Hashing happens before the write lock is taken, so the slow hash does not hold the lock.
  const std::string hash = HashPassword(password, cost);
  // "begin immediate" takes the write lock at once. A taken id or code fails the primary-key or
  // unique constraint in Run, and the catch below then rolls back both inserts.
  db_.Exec("begin immediate");
  try {
    Statement insert(db_,
                     "insert into users(user_id, user_code, password_hash, prj_level, qq_id, qq_password, systemer) "
                     "values(?,?,?,?,?,?,?)");
    insert.Bind(1, user.Id).Bind(2, user.Code).Bind(3, hash).Bind(4, std::int64_t{user.ProjectLevel});
    insert.Bind(5, user.QqId).Bind(6, user.QqPassword).Bind(7, std::int64_t{user.Systemer});
    insert.Run();
    // An existing name row for the id is overwritten rather than failing.
    Statement name(db_, "insert or replace into vxpj004(pj00401, pj00402) values(?,?)");
    name.Bind(1, user.Id).Bind(2, user.Name).Run();
    db_.Exec("commit");
  } catch (...) {
    db_.Exec("rollback");
    throw;
  }
}

std::optional<UserRecord> Store::UserByCode(std::string_view code) {
  // The left join gives a user without a vxpj004 row the empty name.
  Statement find(db_,
                 "select user_id, user_code, ifnull(pj00402,''), prj_level, qq_id, qq_password, systemer "
                 "from users left join vxpj004 on pj00401 = user_id where user_code = ?");
  find.Bind(1, code);
  if (!find.Step()) return std::nullopt;
  UserRecord user{find.Text(0), find.Text(1), find.Text(2), static_cast<int>(find.Int(3)),
                  find.Text(4), find.Text(5), find.Int(6) != 0};
  find.Reset();
  return user;
}

std::optional<UserRecord> Store::CheckLogin(std::string_view code, std::string_view password) {
  Statement find(db_, "select password_hash from users where user_code = ?");
  find.Bind(1, code);
  if (!find.Step()) {
    // For an unknown code, verifying against a dummy hash built at unknown_user_cost_ spends about
    // the same time as a wrong password. The dummy hash is made on first use and kept until
    // SetUnknownUserCost clears it, and the result is ignored.
    if (dummy_hash_.empty()) dummy_hash_ = HashPassword("-", unknown_user_cost_);
    VerifyPassword(dummy_hash_, password);
    return std::nullopt;
  }
  const std::string hash = find.Text(0);
  find.Reset();
  if (!VerifyPassword(hash, password)) return std::nullopt;
  // A second query fetches the full record once the password matches.
  return UserByCode(code);
}

void Store::AddAccBook(const AccBook& book) {
  Statement(db_, "insert or replace into accbooks(acc_id, acc_name) values(?,?)").Bind(1, book.Id).Bind(2, book.Name).Run();
}

bool Store::HasAccBook(std::string_view id) {
  Statement find(db_, "select 1 from accbooks where acc_id = ?");
  find.Bind(1, id);
  const bool found = find.Step();
  find.Reset();
  return found;
}

std::vector<AccBook> Store::AccBooks() {
  std::vector<AccBook> books;
  Statement all(db_, "select acc_id, acc_name from accbooks order by acc_id");
  while (all.Step()) books.push_back({all.Text(0), all.Text(1)});
  return books;
}

std::string Store::Setting(std::string_view key, std::string_view fallback) {
  Statement find(db_, "select value from settings where key = ?");
  find.Bind(1, key);
  // The fallback is returned only when the key is absent; a stored empty value comes back as "".
  if (!find.Step()) return std::string(fallback);
  std::string value = find.Text(0);
  find.Reset();
  return value;
}

void Store::SetSetting(std::string_view key, std::string_view value) {
  Statement(db_, "insert or replace into settings(key, value) values(?,?)").Bind(1, key).Bind(2, value).Run();
}

std::string Store::CatalogueRecordSet(std::string_view user_id) {
  data::RecordSet rs;
  rs.CreateDataSet({{"moduleCode", "int"}, {"windowCode", "int"}, {"bsModule", "int"}, {"moduleCaption"},
                    {"libName"}, {"moduleRight"}, {"classCode"}, {"defFunc"}, {"defRight"}});
  // The catalogue and the user's rights, each in module order (the rights'
  // key), merged as a left join would give them: one pass over each instead
  // of a look-up a module. Only an integer code can equal a module's code.
  Statement modules(db_,
                    "select moduleCode, windowCode, bsModule, moduleCaption, libName, classCode, defFunc, defRight "
                    "from catalogue order by moduleCode");
  Statement rights(db_,
                   "select moduleCode, moduleRight from rights "
                   "where user_id = ? and typeof(moduleCode) = 'integer' order by moduleCode");
  rights.Bind(1, user_id);
  // right stays true while the rights cursor stands on a row.
  bool right = rights.Step();
  // One row buffer is reused for every record; the module's columns are filled once, and only
  // moduleRight changes between records of the same module.
  std::vector<data::Value> row(9);
  auto append = [&](std::string_view module_right) {
    row[5] = module_right;
    rs.AppendRecord(row);
  };
  while (modules.Step()) {
    const std::int64_t code = modules.Int(0);
    row[0] = code;
    row[1] = modules.Int(1);
    row[2] = modules.Int(2);
    row[3] = modules.TextView(3);
    row[4] = modules.TextView(4);
    row[6] = modules.TextView(5);
    row[7] = modules.TextView(6);
    row[8] = modules.TextView(7);
    while (right && rights.Int(0) < code) right = rights.Step();
    // A module without a matching right still gives one record, with an empty moduleRight.
    if (!right || rights.Int(0) != code) {
      append({});
      continue;
    }
    // One record is appended per matching right row, and the right's text view is used before the
    // next Step invalidates it.
    for (; right && rights.Int(0) == code; right = rights.Step()) append(rights.TextView(1));
  }
  return rs.SaveToString();
}

std::optional<Store::CatalogueVersion> Store::CurrentCatalogueVersion() {
  // Inside a transaction the count may yet be rolled back and then reached
  // again by other writes.
  if (!sqlite3_get_autocommit(db_.Handle())) return std::nullopt;
  // Reads the write count, SQLite's schema version and the number of counting triggers in a single
  // query.
  Statement find(db_,
                 "select n, (select schema_version from pragma_schema_version), "
                 "(select count(*) from sqlite_schema where type = 'trigger' and name glob 'catalogue_writes_*') "
                 "from catalogue_writes");
  // With no counter row there is nothing to compare, so no version is given.
  if (!find.Step()) return std::nullopt;
  const CatalogueVersion version{find.Int(0), find.Int(1)};
  // A missing trigger means writes may go uncounted, so no version is given and nothing is cached.
  const bool counted = find.Int(2) == kCatalogueWriteTriggers;
  find.Reset();
  if (!counted) return std::nullopt;
  return version;
}

std::shared_ptr<const std::string> Store::CataloguePayload(std::string_view user_id) {
  // The version is read before the catalogue: a write in between leaves
  // newer rows under an older version, which the next look throws away.
  const std::optional<CatalogueVersion> version = CurrentCatalogueVersion();
  // At most one entry per user exists, because a stale entry is erased before a new one is
  // inserted.
  auto kept = std::find_if(kept_catalogues_.begin(), kept_catalogues_.end(),
                           [&](const KeptCatalogue& k) { return k.UserId == user_id; });
  // This is a hit only when the version is known and equal. rotate moves the entry to the front
  // and keeps the others in order: with [A, B, C] and C hit, the list becomes [C, A, B].
  if (kept != kept_catalogues_.end() && version && kept->Version == *version) {
    std::rotate(kept_catalogues_.begin(), kept, kept + 1);
    return kept_catalogues_.front().Payload;
  }
  if (kept != kept_catalogues_.end()) kept_catalogues_.erase(kept);
  auto payload = std::make_shared<const std::string>(MakeCompressedPayload(CatalogueRecordSet(user_id)));
  // Without a version, or when the payload alone exceeds the byte budget, the payload is returned
  // without being kept.
  if (!version || payload->size() > kKeptCatalogueBytes) return payload;
  kept_catalogues_.insert(kept_catalogues_.begin(), {std::string(user_id), *version, payload});
  // Keeps the longest prefix, most recent first, that fits both 32 entries and 64 << 20 =
  // 67,108,864 bytes. With payloads of 30, 30 and 10 MiB, the first two make 60 MiB and the third
  // would make 70 MiB, so only two are kept. The scan stops at the first entry that does not fit.
  std::size_t bytes = 0, keep = 0;
  while (keep < kept_catalogues_.size() && keep < kKeptCatalogues &&
         bytes + kept_catalogues_[keep].Payload->size() <= kKeptCatalogueBytes)
    bytes += kept_catalogues_[keep++].Payload->size();
  kept_catalogues_.erase(kept_catalogues_.begin() + static_cast<std::ptrdiff_t>(keep), kept_catalogues_.end());
  return payload;
}

std::optional<std::string> Store::SyncItem(std::string_view op) {
  Statement find(db_, "select item from sync_items where op = ?");
  find.Bind(1, op);
  if (!find.Step()) return std::nullopt;
  std::string item = find.Text(0);
  find.Reset();
  return item;
}

std::int64_t Store::SendMessage(std::string_view from_id, std::string_view to_id, std::string_view subject,
                                std::string_view content, std::string_view attachment) {
  // A savepoint works both alone and inside a caller's open transaction, and on failure undoes
  // only this method's rows.
  db_.Exec("savepoint send_message");
  try {
    Statement(db_, "insert into vxpo006(po00604, po00605) values(?,?)").Bind(1, subject).Bind(2, content).Run();
    // The message's id is the rowid that SQLite gave po00601, its integer primary key.
    const std::int64_t message = db_.LastInsertId();
    // An attachment row is written only for a non-empty attachment.
    if (!attachment.empty())
      Statement(db_, "insert into vxpo008(po00801, po00802) values(?,?)").Bind(1, message).Bind(2, attachment).Run();
    // po00705 is one more than the largest existing po00701, or 1 in an empty table, and is
    // computed within the insert itself; UnreadDeliveries orders by it.
    Statement(db_,
              "insert into vxpo007(po00702, po00703, po00704, po00705) "
              "values(?1, ?2, ?3, (select ifnull(max(po00701), 0) + 1 from vxpo007))")
        .Bind(1, message)
        .Bind(2, from_id)
        .Bind(3, to_id)
        .Run();
    const std::int64_t delivery = db_.LastInsertId();
    db_.Exec("release send_message");
    return delivery;
  } catch (...) {
    // "rollback to" undoes the writes but leaves the savepoint open, so it must also be released.
    db_.Exec("rollback to send_message; release send_message");
    throw;
  }
}

std::vector<std::int64_t> Store::UnreadDeliveries(std::string_view user_id) {
  std::vector<std::int64_t> ids;
  // Only rows whose po00708 and po00710 are both 0 are returned; the partial and composite indexes
  // in kSchema cover this query.
  Statement find(db_,
                 "select po00701 from vxpo007 where po00704 = ? and po00708 = 0 and po00710 = 0 order by po00705");
  find.Bind(1, user_id);
  while (find.Step()) ids.push_back(find.Int(0));
  return ids;
}

std::int64_t Store::AddMemoDueNow(std::string_view creator_id, std::string_view recipient_id,
                                  std::string_view subject, std::string_view content) {
  db_.Exec("savepoint add_memo");
  try {
    // Date and times are taken in local time; the end time is one hour after the start, so at
    // 14:05 the start is 14:05 and the end is 15:05.
    Statement(db_,
              "insert into vxpo015(po01502, po01503, po01504, po01505, po01506, po01508, po01509, po01512) "
              "values(?1, ?2, date('now','localtime'), strftime('%H:%M','now','localtime'), "
              "strftime('%H:%M','now','localtime','+1 hour'), 0, 0, ?3)")
        .Bind(1, subject)
        .Bind(2, content)
        .Bind(3, creator_id)
        .Run();
    const std::int64_t memo = db_.LastInsertId();
    // Links the new memo to its recipient through the rowid just inserted.
    Statement(db_, "insert into vxpo016(po01601, po01602) values(?,?)").Bind(1, memo).Bind(2, recipient_id).Run();
    db_.Exec("release add_memo");
    return memo;
  } catch (...) {
    db_.Exec("rollback to add_memo; release add_memo");
    throw;
  }
}

}  // namespace devserver
