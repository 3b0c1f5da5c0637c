/*
 * Tests Store's catalogue record set and its per-user payload cache. The record set is checked on
 * an in-memory store for module order and for each user seeing only their own rights. The cache
 * tests open two Stores on one temporary file, one acting as the server and one as another
 * connection. They compare each cached payload with one built afresh from the current rows after
 * writes from either connection, after a table is dropped and recreated, and after a rolled-back
 * transaction.
 */
#include "devserver/store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/runtime/compress.h"
#include "platform/data/record_set.h"

namespace devserver {
namespace {

namespace fs = std::filesystem;

// A state file with two users, two modules and one right, written by the
// server's connection or by another one (as the command line writes).
class CataloguePayloadTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }
  void TearDown() override { Close(); }
  void Open() {
    // The process id in the folder name keeps concurrent test processes off each other's files.
    folder_ = fs::path(::testing::TempDir()) / ("kw_store_" + std::to_string(getpid()));
    // Clears anything left by an earlier run that stopped before TearDown.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    server_ = std::make_unique<Store>((folder_ / "state.db").string());
    // The second Store opens the same file, and its schema script finds everything already
    // present.
    other_ = std::make_unique<Store>((folder_ / "state.db").string());
    // u1 has a right on module 1 only, and u2 has no rights at all.
    server_->Db().Exec(
        "insert into catalogue(moduleCode, windowCode, moduleCaption) values(1, 1, 'a'), (2, 2, 'b');"
        "insert into rights values('u1', 1, '1111');");
  }
  void Close() {
    server_.reset();
    other_.reset();
    fs::remove_all(folder_);
  }
  // Builds the payload without going through the cache, giving the bytes a fresh build would
  // produce.
  std::string Built(const std::string& user) { return MakeCompressedPayload(server_->CatalogueRecordSet(user)); }

  fs::path folder_;
  std::unique_ptr<Store> server_, other_;
};

TEST(CatalogueRecordSetTest, EveryModuleWithTheUsersOwnRightOrNone) {
  Store store(":memory:");
  // Modules are inserted out of order; u1's rights on modules 4 and 9 match no module, and u10's
  // right on module 1 must not reach u1.
  store.Db().Exec(
      "insert into catalogue(moduleCode, windowCode, moduleCaption) values(5, 50, 'e'), (1, 10, 'a'), (3, 30, 'c'),"
      " (2, 20, 'b');"
      "insert into rights values('u1', 1, '1111'), ('u1', 3, '0001'), ('u1', 4, '0100'), ('u1', 9, '1'),"
      " ('u2', 2, '1'), ('u2', 5, '11'), ('u10', 1, 'x')");
  const struct {
    const char* user;
    std::vector<std::string> rights;  // of modules 1, 2, 3, 5
  } cases[] = {{"u1", {"1111", "", "0001", ""}}, {"u2", {"", "1", "", "11"}}, {"u3", {"", "", "", ""}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    data::RecordSet rs;
    rs.LoadFromMemory(store.CatalogueRecordSet(c.user));
    std::vector<std::string> modules, rights;
    for (rs.First(); !rs.Eof(); rs.Next()) {
      modules.push_back(rs.FieldByName("moduleCode").AsString() + ":" + rs.FieldByName("windowCode").AsString() +
                        ":" + rs.FieldByName("moduleCaption").AsString());
      rights.push_back(rs.FieldByName("moduleRight").AsString());
    }
    EXPECT_EQ(modules, (std::vector<std::string>{"1:10:a", "2:20:b", "3:30:c", "5:50:e"}));
    EXPECT_EQ(rights, c.rights);
  }
}

TEST_F(CataloguePayloadTest, KeptWhileNothingIsWritten) {
  const auto first = server_->CataloguePayload("u1");
  EXPECT_EQ(*first, Built("u1"));
  // Writes to other tables do not move the count, so the cached payload must survive them.
  server_->Db().Exec("update users set prj_level = 3; insert into vxpo006(po00604) values('s')");
  // Pointer equality shows that the same shared payload came back rather than a rebuilt copy.
  EXPECT_EQ(server_->CataloguePayload("u1"), first);  // the same bytes, not built again
  // u2 lacks u1's right on module 1, so u2's cache entry must be its own.
  EXPECT_NE(*server_->CataloguePayload("u2"), *first);  // each user has their own rights
}

TEST_F(CataloguePayloadTest, NeverStaleAfterAWriteToTheCatalogueOrTheRights) {
  const struct {
    const char* what;
    bool other_connection;
    const char* sql;
  } writes[] = {
      {"a right granted", false, "insert into rights values('u1', 2, '1000')"},
      {"a right changed", false, "update rights set moduleRight = '0001' where moduleCode = 1"},
      {"a right replaced", false, "insert or replace into rights values('u1', 1, '0110')"},
      {"a right withdrawn", false, "delete from rights where moduleCode = 1"},
      {"every right withdrawn", false, "delete from rights"},
      {"a module added", false, "insert into catalogue(moduleCode, windowCode) values(3, 3)"},
      {"a caption changed", false, "update catalogue set moduleCaption = 'c' where moduleCode = 2"},
      {"the catalogue emptied", false, "delete from catalogue"},
      {"a right granted elsewhere", true, "insert into rights values('u1', 2, '1000')"},
      {"a right changed elsewhere", true, "update rights set moduleRight = '0001'"},
      {"the catalogue emptied elsewhere", true, "delete from catalogue"},
      {"the rights made anew elsewhere, uncounted", true,
       "drop table rights; create table rights(user_id text, moduleCode integer, moduleRight text);"
       "insert into rights values('u1', 2, '1')"},
  };
  for (const auto& write : writes) {
    SCOPED_TRACE(write.what);
    // Each case starts from a fresh file, so the count and the cache begin anew.
    Close();
    Open();
    // Fills the cache for u1 before the write.
    ASSERT_EQ(*server_->CataloguePayload("u1"), Built("u1"));
    const std::string before = Built("u1");
    (write.other_connection ? *other_ : *server_).Db().Exec(write.sql);
    // Guards the case itself: a write that changed nothing could not catch a stale payload.
    ASSERT_NE(Built("u1"), before);  // the write changes what the user gets
    // Dropping rights in the last case drops its three triggers, so the trigger count check must
    // stop caching rather than serve stale rows.
    EXPECT_EQ(*server_->CataloguePayload("u1"), Built("u1"));
    // And the writes after it (uncounted where the rights were made anew).
    for (const char* next : {"insert into catalogue(moduleCode, windowCode) values(7, 7)",
                             "insert or replace into rights values('u1', 7, '0111')"}) {
      (write.other_connection ? *other_ : *server_).Db().Exec(next);
      EXPECT_EQ(*server_->CataloguePayload("u1"), Built("u1")) << next;
    }
  }
}

TEST_F(CataloguePayloadTest, NeverStaleAfterARolledBackWrite) {
  server_->Db().Exec("begin; update rights set moduleRight = '0001'");
  // Inside the open transaction no version is given, so this payload is not kept. Were it kept
  // under the transaction's count, the rollback and the one write below would bring the count back
  // to that value, and stale rows would be served.
  EXPECT_EQ(*server_->CataloguePayload("u1"), Built("u1"));
  server_->Db().Exec("rollback");
  other_->Db().Exec("update rights set moduleRight = '0010'");  // the count is where the rolled back write put it
  EXPECT_EQ(*server_->CataloguePayload("u1"), Built("u1"));
}

}  // namespace
}  // namespace devserver
