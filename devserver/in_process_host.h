// The server's parts without sockets: sessions on one store, the replies
// handed to a callback as packet bytes. The fuzz target and the benchmark's
// in-process baseline use it; the faults act here too, except those of the
// write path (split, coalesce, ...), which belong to the socket server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "devserver/client_sql.h"
#include "devserver/faults.h"
#include "devserver/module_files.h"
#include "devserver/protocol.h"
#include "devserver/recorder.h"
#include "devserver/session.h"
#include "devserver/store.h"

namespace devserver {

class InProcessHost : public SessionHost {
 public:
  explicit InProcessHost(const std::string& database = ":memory:", std::filesystem::path modules = {},
                         std::size_t block_size = ModuleFiles::kDefaultBlockSize);

  Session& NewSession();
  void EndSession(std::uint64_t id) { sessions_.erase(id); }
  // Each message written to a session's peer, as packet bytes.
  std::function<void(Session& to, const std::string& bytes)> OnSend;

  Store& Data() override { return store_; }
  ClientSql& Sql() override { return sql_; }
  const ModuleFiles& Modules() override { return modules_; }
  const std::string& ListPayload() override { return list_payload_; }
  FaultTable& Faults() override { return faults_; }
  Recorder& Record() override { return recorder_; }
  PacketCodec& Codec() override { return codec_; }
  void Send(Session& to, const TXmlStream& message, std::string_view request_op) override;
  void NotifyUnread() override;

 private:
  Store store_;
  ClientSql sql_;
  ModuleFiles modules_;
  std::string list_payload_;
  FaultTable faults_;
  Recorder recorder_{""};
  PacketCodec codec_;
  std::map<std::uint64_t, std::unique_ptr<Session>> sessions_;
  std::uint64_t next_id_ = 1;
};

}  // namespace devserver
