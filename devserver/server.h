// The dev server's event loop: TCP listeners (several addresses for failover
// tests), one Session a connection, the write path where the faults act, the
// admin channel (a Unix socket in the state folder, 0600, peer uid checked,
// one JSON object a line each way) and the record. One thread does all of it,
// so the state needs no lock and a run with a seed repeats.
#pragma once

#include <chrono>
#include <ctime>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QJsonObject>

#include "devserver/client_sql.h"
#include "devserver/faults.h"
#include "devserver/module_files.h"
#include "devserver/protocol.h"
#include "devserver/recorder.h"
#include "devserver/session.h"
#include "devserver/store.h"

namespace devserver {

struct ServerOptions {
  std::filesystem::path State;
  std::vector<std::string> Listen;  // "host:port"; none: 127.0.0.1:5150
  bool AllowRemote = false;
  std::filesystem::path Modules;
  std::size_t BlockSize = ModuleFiles::kDefaultBlockSize;
  std::string RecordPath;
  std::vector<std::string> Faults;  // JSON rules in force from the start
  std::uint32_t Seed = 1;
  int SqlTimeLimitMs = 10000;
};

class Server : public SessionHost {
 public:
  explicit Server(ServerOptions options);
  ~Server() override;

  // Binds the listeners and the admin socket; the start line (one JSON object).
  std::string Start();
  // Serves until SIGINT or SIGTERM (blocked by the caller and read here).
  void Run();

  // SessionHost
  Store& Data() override { return store_; }
  ClientSql& Sql() override { return sql_; }
  const ModuleFiles& Modules() override { return modules_; }
  const std::string& ListPayload() override { return list_payload_; }
  FaultTable& Faults() override { return faults_; }
  Recorder& Record() override { return recorder_; }
  PacketCodec& Codec() override { return codec_; }
  void Send(Session& to, const TXmlStream& message, std::string_view request_op) override;
  void NotifyUnread() override;
  void LoggedIn(Session& session) override;

  // One admin command (also used by tests in-process); the answer object.
  QJsonObject Admin(const QJsonObject& command);

 private:
  using Clock = std::chrono::steady_clock;
  enum class After { None, Close, HalfClose };
  struct Chunk {
    std::string Bytes;
    std::size_t Offset = 0;
    Clock::time_point Due;
    After Then = After::None;
  };
  struct Connection {
    int Fd = -1;
    std::uint64_t Id = 0;
    std::unique_ptr<Session> Sessn;
    std::deque<Chunk> Out;
    bool Silent = false;
    bool Closing = false;
    bool WantWrite = false;
    std::string IndexedUser;  // the key of its entry in by_user_, "" for none
    std::int64_t CloseAfter = -1;  // bytes still to write before the close
    // Replies held for one coalesced write.
    std::string Held;
    int HeldCount = 0, HeldWant = 0;
    Clock::time_point HeldDue;
  };
  struct Listener {
    std::string Host;
    std::uint16_t Port = 0;
    int Fd = -1;
  };
  struct AdminClient {
    int Fd = -1;
    std::string In;
  };

  void OpenListener(Listener& listener);
  void CloseListeners();
  void ReopenListeners();
  void OpenAdminSocket();
  void Accept(Listener& listener);
  void AcceptAdmin();
  void ReadConnection(Connection& c);
  void ReadAdmin(std::uint64_t id);
  void Flush(Connection& c);
  void Enqueue(Connection& c, Chunk chunk);
  void ReleaseHeld(Connection& c);
  void Close(Connection& c, const char* why, bool reset = false);
  void HalfClose(Connection& c);
  void ApplyNow(const FaultRule& rule);
  void RunTimers();
  std::optional<timespec> NextTimeout() const;
  void Watch(int fd, std::uint64_t tag, std::uint32_t events, bool modify = false);
  Connection* Find(std::uint64_t id);
  std::vector<Connection*> Targets(const QJsonObject& command, bool main_only);
  void Rescan();
  // Files the connection under the user ("" takes it out).
  void IndexByUser(Connection& c, const std::string& user_id);

  ServerOptions options_;
  Store store_;
  ClientSql sql_;
  ModuleFiles modules_;
  std::string list_payload_;
  FaultTable faults_;
  Recorder recorder_;
  PacketCodec codec_;
  int epoll_ = -1;
  int signal_fd_ = -1;
  int admin_fd_ = -1;
  std::filesystem::path admin_path_;
  std::vector<Listener> listeners_;
  bool listening_ = true;
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::unordered_map<std::uint64_t, AdminClient> admins_;
  std::multimap<Clock::time_point, std::uint64_t> timers_;
  std::vector<std::uint64_t> closed_;
  // Deliveries above the watermark have not been looked at by NotifyUnread;
  // sessions logged in since its last run are looked at whole.
  std::int64_t watermark_ = -1;
  std::unordered_set<std::uint64_t> fresh_;
  std::unique_ptr<Statement> added_since_;  // the deliveries above the watermark
  // Connections by the user they logged in as last, so that a delivery costs
  // a look at its recipient's connections, not at every connection.
  std::unordered_map<std::string, std::vector<std::uint64_t>> by_user_;
  std::uint64_t next_id_ = 1;
  bool stop_ = false;
};

}  // namespace devserver
