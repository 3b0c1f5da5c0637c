// The dev server's state in one SQLite file: its users, account books,
// module catalogue and rights, system parameters and the answers to the
// synchronous requests, beside the application tables that the core's
// instant messages and memos read and write (vxpo006/007/008/015/016,
// vxpj004). Opened in WAL mode, so the command line can add users and run
// fixture SQL while the server runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/passwords.h"
#include "devserver/sqlite_db.h"

namespace devserver {

struct UserRecord {
  std::string Id;    // vxpj004.pj00401, the core's UserID
  std::string Code;  // the login code
  std::string Name;
  int ProjectLevel = 10;
  std::string QqId;
  std::string QqPassword;
  bool Systemer = false;
};

struct AccBook {
  std::string Id;
  std::string Name;
};

class Store {
 public:
  // path ":memory:" gives a private database (fuzzing, unit tests).
  explicit Store(const std::string& path);

  Database& Db() { return db_; }

  // Raises DevError when the code or the id is taken.
  void AddUser(const UserRecord& user, std::string_view password, const PasswordCost& cost);
  // The user whose code and password match; nothing otherwise. An unknown
  // code costs the same hashing as a wrong password.
  std::optional<UserRecord> CheckLogin(std::string_view code, std::string_view password);
  std::optional<UserRecord> UserByCode(std::string_view code);
  // The cost of the hashing done for an unknown code (the usual cost of new
  // users, so that both answers take alike; tests and fuzzing lower it).
  void SetUnknownUserCost(const PasswordCost& cost) {
    unknown_user_cost_ = cost;
    dummy_hash_.clear();
  }

  void AddAccBook(const AccBook& book);
  bool HasAccBook(std::string_view id);
  std::vector<AccBook> AccBooks();

  std::string Setting(std::string_view key, std::string_view fallback = "");
  void SetSetting(std::string_view key, std::string_view value);

  // The persisted record set of every catalogue row, with moduleRight the
  // user's right on the module ("" without one).
  std::string CatalogueRecordSet(std::string_view user_id);
  // What a login's reply carries: the compressed CatalogueRecordSet of the
  // user. Kept for the users who logged in last, and built anew after any
  // write to the catalogue or the rights from any connection (triggers count
  // them in the database) or a change of the schema.
  std::shared_ptr<const std::string> CataloguePayload(std::string_view user_id);
  // The text answered to a synchronous request (300407 ...); nothing when none is set.
  std::optional<std::string> SyncItem(std::string_view op);

  // A delivery of a new message from one user to another; its id.
  std::int64_t SendMessage(std::string_view from_id, std::string_view to_id, std::string_view subject,
                           std::string_view content, std::string_view attachment = "");
  // Unread, fetchable deliveries of the user, oldest first.
  std::vector<std::int64_t> UnreadDeliveries(std::string_view user_id);
  // A memo of the creator for the recipient, due now (start now, no lead time); its id.
  std::int64_t AddMemoDueNow(std::string_view creator_id, std::string_view recipient_id, std::string_view subject,
                             std::string_view content);

 private:
  // The count of writes to the catalogue and the rights, and the schema's
  // version; nothing when a counting trigger is missing or a transaction is
  // open (then nothing is kept).
  struct CatalogueVersion {
    std::int64_t Writes = 0, Schema = 0;
    bool operator==(const CatalogueVersion&) const = default;
  };
  struct KeptCatalogue {
    std::string UserId;
    CatalogueVersion Version;
    std::shared_ptr<const std::string> Payload;
  };
  static constexpr std::size_t kKeptCatalogues = 32, kKeptCatalogueBytes = 64 << 20;

  void CreateSchema();
  std::optional<CatalogueVersion> CurrentCatalogueVersion();

  Database db_;
  std::vector<KeptCatalogue> kept_catalogues_;  // the latest used first
  std::string dummy_hash_;
  PasswordCost unknown_user_cost_ = PasswordCost::Named("interactive");
};

}  // namespace devserver
