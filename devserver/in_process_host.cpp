/*
 * Hosts sessions on one store without sockets. Each outgoing message first faces the drop-reply
 * rules, then goes to the recorder, and reaches OnSend as encoded packet bytes.
 */
#include "devserver/in_process_host.h"

#include "core/runtime/compress.h"
#include "core/runtime/xml_stream.h"

namespace devserver {

InProcessHost::InProcessHost(const std::string& database, std::filesystem::path modules, std::size_t block_size)
    : store_(database), sql_(store_, std::chrono::seconds(2)), modules_(std::move(modules), block_size) {
  modules_.Rescan();
  list_payload_ = MakeCompressedPayload(modules_.ListText());
}

Session& InProcessHost::NewSession() {
  const std::uint64_t id = next_id_++;
  return *sessions_.emplace(id, std::make_unique<Session>(*this, id)).first->second;
}

void InProcessHost::Send(Session& to, const TXmlStream& message, std::string_view request_op) {
  // A matching drop-reply rule stops both recording and sending.
  if (faults_.Take(FaultKind::DropReply, to.Id(), to.KindName(), request_op, message.Operate)) return;
  recorder_.Message(to.Id(), to.KindName(), "out", message);
  if (OnSend) OnSend(to, codec_.Encode(message));
}

void InProcessHost::NotifyUnread() {
  for (auto& [id, session] : sessions_) session->NotifyIfUnread();
}

}  // namespace devserver
