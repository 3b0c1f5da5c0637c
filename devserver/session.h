// One connection's side of the protocol, without the socket: bytes in,
// messages cut by the packet form's structure, each request handled and its
// reply handed to the host, which writes it (with the faults in force).
//
// Operations (reply = request + 1; success is the value status "s", failure
// status "f" with the item errormessage; the client id is echoed):
//   500101 file list, 500103 block          any connection, no login
//   300303 login (+ catalogue), 300417 re-login   any connection
//   300407/409/411/413 sync items, 300419 account books   logged in
//   103101 open (record set), 103401 execute   logged in
//   400103 instant-message notice (no reply; the recipients hear 400104)   logged in
//   600101 heartbeat (recorded, never answered)
//   100020, 100101, 100201, 100301, 100303, 101001 echoed with values, items and streams
//   anything else: 400100 "未知的操作:" + op
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/store.h"

class TXmlStream;

namespace devserver {

class ClientSql;
class FaultTable;
class ModuleFiles;
class Recorder;
class PacketCodec;
class Session;

// What a session needs of the server around it.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  virtual Store& Data() = 0;
  virtual ClientSql& Sql() = 0;
  virtual const ModuleFiles& Modules() = 0;
  virtual const std::string& ListPayload() = 0;
  virtual FaultTable& Faults() = 0;
  virtual Recorder& Record() = 0;
  virtual PacketCodec& Codec() = 0;
  // Writes a message to the session's peer; request_op is the operation it answers ("" when unsolicited).
  virtual void Send(Session& to, const TXmlStream& message, std::string_view request_op) = 0;
  // Every logged-in main session hears of unread deliveries it was not told of.
  virtual void NotifyUnread() = 0;
  // A session has logged in (its user may have unread deliveries already).
  virtual void LoggedIn(Session&) {}
};

class Session {
 public:
  static constexpr std::uint64_t kMaxMessage = 64ull << 20;

  Session(SessionHost& host, std::uint64_t id) : host_(host), id_(id) {}

  // False on a protocol error (a tail not where the lengths put it, a message
  // above kMaxMessage); why says which. The connection is then closed.
  bool Feed(std::string_view bytes, std::string* why);
  void Handle(const TXmlStream& request);

  std::uint64_t Id() const { return id_; }
  // "main", "file", or "" before the first message.
  const char* KindName() const;
  bool IsMain() const { return kind_ == Kind::Main; }
  const std::optional<UserRecord>& User() const { return user_; }
  // 400104 {type 12, msg ""} when the user has unread deliveries not told of.
  void NotifyIfUnread();
  // The same for these unread deliveries of the user.
  void Tell(const std::vector<std::int64_t>& deliveries);

 private:
  enum class Kind { Unknown, Main, File };
  void Reply(const TXmlStream& request, TXmlStream& reply);
  bool RequireLogin(const TXmlStream& request);
  void Login(const TXmlStream& request);
  void FileList(const TXmlStream& request);
  void Block(const TXmlStream& request);
  void SyncItem(const TXmlStream& request, std::string_view item);
  void AccBooks(const TXmlStream& request);
  void Query(const TXmlStream& request, bool open);
  void Echo(const TXmlStream& request);
  void Unknown(const TXmlStream& request);

  SessionHost& host_;
  std::uint64_t id_;
  Kind kind_ = Kind::Unknown;
  std::string pending_;
  std::size_t consumed_ = 0;
  std::optional<UserRecord> user_;
  std::string accbook_;
  std::set<std::int64_t> told_;
};

}  // namespace devserver
