/*
 * Session turns a connection's raw bytes into requests, answers each one, and hands every reply to
 * the host's Send for writing. Feed cuts complete frames out of a growing buffer and passes each
 * one to Handle, which dispatches on the operation code. The session's kind is set from its first
 * message, or forced to main by a login; the kind and the logged-in user decide which operations
 * and notices apply. Faults are consulted at fixed points: dropping a request, the file list
 * payload, and block replies. Unread-delivery notices go through told_, so each delivery id causes
 * at most one 400104.
 */
#include "devserver/session.h"

#include <cstdlib>

#include "core/runtime/comm_unit.h"
#include "core/runtime/compress.h"
#include "core/runtime/string_map.h"
#include "core/runtime/xml_stream.h"
#include "devserver/client_sql.h"
#include "devserver/faults.h"
#include "devserver/module_files.h"
#include "devserver/protocol.h"
#include "devserver/recorder.h"
#include "platform/base/exception.h"

namespace devserver {

namespace {

// The errormessage text used both by RequireLogin and by a 400103 sent before login.
constexpr std::string_view kNotLoggedIn = "用户尚未登录";

// The stream is cleared first so that the new payload replaces any earlier contents instead of
// being added after them.
void SetMaster(TXmlStream& message, std::string_view bytes) {
  message.MasterStream.Clear();
  message.MasterStream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

bool IsEchoed(std::string_view op) {
  return op == "100020" || op == "100101" || op == "100201" || op == "100301" || op == "100303" || op == "101001";
}

}  // namespace

const char* Session::KindName() const {
  switch (kind_) {
    case Kind::Main: return "main";
    case Kind::File: return "file";
    default: return "";
  }
}

// Consumed bytes are erased only once, after the loop. Example: 10 stray bytes followed by a
// complete 50-byte frame give head 10 and then consumed_ 60, so all 60 bytes are erased.
bool Session::Feed(std::string_view bytes, std::string* why) {
  pending_.append(bytes);
  while (consumed_ < pending_.size()) {
    const char* data = pending_.data();
    const size_t size = pending_.size();
    const size_t head = FindFrameHead(data, size, consumed_);
    // Bytes before the next frame head are skipped, never handled.
    consumed_ = head;  // bytes before a head are stray
    // The lengths can only be read from a full packet head, so a shorter remainder waits for more
    // input.
    if (size - head < TXmlStream::kPacketHead.size()) break;
    std::uint64_t length = 0;
    const TvxFrameStatus status = ParseFrame(data + head, size - head, kMaxMessage, length);
    if (status == TvxFrameStatus::NeedMore) break;
    if (status != TvxFrameStatus::Complete) {
      if (why) *why = status == TvxFrameStatus::BadTail ? "no tail where the lengths put it" : "message too large";
      // Whatever is buffered is discarded on a framing error, so nothing from the bad stream is
      // parsed again.
      pending_.clear();
      consumed_ = 0;
      return false;
    }
    TXmlStream request;
    host_.Codec().Decode(std::string_view(data + head, static_cast<size_t>(length)), request);
    consumed_ = head + static_cast<size_t>(length);
    Handle(request);
  }
  // Keep only the beginning of the message still to come.
  if (consumed_ > 0) {
    // The unfinished frame is moved to the front and consumed_ is reset to 0, which keeps
    // consumed_ an index into pending_.
    pending_.erase(0, consumed_);
    consumed_ = 0;
  }
  return true;
}

void Session::Handle(const TXmlStream& request) {
  const std::string& op = request.Operate;
  // Only the first message decides the kind: a 500103 block request marks a file connection and
  // anything else marks it main.
  if (kind_ == Kind::Unknown) kind_ = op == "500103" ? Kind::File : Kind::Main;
  host_.Record().Message(id_, KindName(), "in", request);
  // The request is recorded before the drop check, so a dropped request still shows up in the
  // record.
  if (auto drop = host_.Faults().Take(FaultKind::DropRequest, id_, KindName(), op)) {
    host_.Record().Event(id_, "fault", {{"kind", "drop-request"}, {"op", QString::fromStdString(op)}});
    return;
  }
  if (op == "600101") return;  // heartbeat: recorded only
  if (op == "500101") return FileList(request);
  if (op == "500103") return Block(request);
  if (op == "300303" || op == "300417") return Login(request);
  if (op == "300407") return SyncItem(request, "classlist");
  if (op == "300409") return SyncItem(request, "classuserdefinefield");
  if (op == "300411" || op == "300413") return SyncItem(request, "mydataset");
  if (op == "300419") return AccBooks(request);
  if (op == "103101") return Query(request, true);
  if (op == "103401") return Query(request, false);
  if (op == "400103") {
    // Not logged in gets a bare 400100 error; logged in gets no reply at all, and the host tells
    // recipients.
    if (!user_) {
      TXmlStream error;
      error.Operate = "400100";
      error.ClientId = request.ClientId;
      SetItem(error, "errormessage", kNotLoggedIn);
      host_.Send(*this, error, op);
      return;
    }
    host_.NotifyUnread();
    return;
  }
  if (IsEchoed(op)) return Echo(request);
  Unknown(request);
}

void Session::Reply(const TXmlStream& request, TXmlStream& reply) { host_.Send(*this, reply, request.Operate); }

// On failure the request is answered with a failure reply, so a caller only needs to return.
bool Session::RequireLogin(const TXmlStream& request) {
  if (user_) return true;
  TXmlStream reply;
  StartReply(request, reply);
  SetFailure(reply, kNotLoggedIn);
  Reply(request, reply);
  return false;
}

void Session::Login(const TXmlStream& request) {
  kind_ = Kind::Main;
  TXmlStream reply;
  StartReply(request, reply);
  const std::string code = request.GetValue("logincode");
  const std::string accbook = request.GetValue("accbook");
  std::optional<UserRecord> user = host_.Data().CheckLogin(code, request.GetValue("password"));
  if (!user) {
    // A failed login or re-login clears any earlier user, so the session is logged out afterwards.
    user_.reset();
    SetFailure(reply, "用户名或密码错误");
  } else if (!host_.Data().HasAccBook(accbook)) {
    user_.reset();
    SetFailure(reply, "帐套[" + accbook + "]不存在");
  } else {
    user_ = std::move(user);
    accbook_ = accbook;
    // told_ is emptied so that the new user's unread deliveries are all told again.
    told_.clear();
    host_.LoggedIn(*this);
    if (request.Operate == "300303") {
      // SetValue puts each value in front: set in reverse to list them in order.
      reply.SetValue("login_systemer", user_->Systemer ? "1" : "0");
      reply.SetValue("login_qqpassword", user_->QqPassword);
      reply.SetValue("login_qqid", user_->QqId);
      reply.SetValue("login_prjlevel", std::to_string(user_->ProjectLevel));
      reply.SetValue("login_userid", user_->Id);
      reply.SetValue("login_usercode", user_->Code);
      reply.SetValue("login_username", user_->Name);
      reply.SetValue("sysparams", host_.Data().Setting("sysparams"));
      SetMaster(reply, *host_.Data().CataloguePayload(user_->Id));
    }
    SetSuccess(reply);
  }
  Reply(request, reply);
}

void Session::FileList(const TXmlStream& request) {
  TXmlStream reply;
  StartReply(request, reply);
  // The ListRaw fault replaces the list payload, compressing it first when the rule asks for it.
  if (auto raw = host_.Faults().Take(FaultKind::ListRaw, id_, KindName(), request.Operate))
    SetMaster(reply, raw->Compressed ? MakeCompressedPayload(raw->Bytes) : raw->Bytes);
  else
    SetMaster(reply, host_.ListPayload());
  SetSuccess(reply);
  Reply(request, reply);
}

void Session::Block(const TXmlStream& request) {
  TXmlStream reply;
  StartReply(request, reply);
  const std::string name = request.GetValue("filename");
  const std::string index_text = request.GetValue("blockindex");
  char* end = nullptr;
  const long long index = std::strtoll(index_text.c_str(), &end, 10);
  // The index counts only if the text is non-empty and fully numeric. Example: "12" passes, while
  // "12a" stops at 'a' and "" fails; a bad index leaves block empty and gives the no-such-block
  // failure.
  const bool index_ok = !index_text.empty() && end && *end == '\0';
  const ModuleFile* file = host_.Modules().Find(name);
  std::optional<std::string_view> block;
  if (file && index_ok) block = host_.Modules().Block(*file, index);
  if (!file) {
    SetFailure(reply, "文件[" + name + "]不存在");
  } else if (!block) {
    SetFailure(reply, "文件[" + name + "]没有第" + index_text + "块");
  } else if (host_.Faults().Take(FaultKind::FailBlock, id_, KindName(), request.Operate, {}, index)) {
    SetFailure(reply, "读取文件[" + name + "]第" + index_text + "块失败");
  } else {
    auto raw = host_.Faults().Take(FaultKind::BlockRaw, id_, KindName(), request.Operate, {}, index);
    SetMaster(reply, raw ? std::string_view(raw->Bytes) : *block);
    SetSuccess(reply);
  }
  // filename and blockindex, as the raw text sent, are set on both success and failure replies.
  reply.SetValue("blockindex", index_text);
  reply.SetValue("filename", name);
  Reply(request, reply);
}

void Session::SyncItem(const TXmlStream& request, std::string_view item) {
  if (!RequireLogin(request)) return;
  TXmlStream reply;
  StartReply(request, reply);
  // An unknown sync item is still a success, with an empty item.
  SetItem(reply, item, host_.Data().SyncItem(request.Operate).value_or(""));
  SetSuccess(reply);
  Reply(request, reply);
}

void Session::AccBooks(const TXmlStream& request) {
  if (!RequireLogin(request)) return;
  TXmlStream reply;
  StartReply(request, reply);
  // Each account book becomes one matrix row with the keys accid and accname.
  TvxStringMatrix matrix;
  for (const AccBook& book : host_.Data().AccBooks()) {
    TvxStringMap& map = matrix.Add();
    map.Items()["accid"] = book.Id;
    map.Items()["accname"] = book.Name;
  }
  reply.MasterStream.Clear();
  matrix.SaveToStream(reply.MasterStream);
  SetSuccess(reply);
  Reply(request, reply);
}

void Session::Query(const TXmlStream& request, bool open) {
  if (!RequireLogin(request)) return;
  TXmlStream reply;
  StartReply(request, reply);
  try {
    const std::string sql = request.GetValue("sqlstr");
    if (open)
      SetMaster(reply, MakeCompressedPayload(host_.Sql().Open(sql)));
    else
      host_.Sql().Execute(sql);
    SetSuccess(reply);
  } catch (const DevError& e) {
    SetFailure(reply, e.what());
  } catch (const sys::Exception& e) {
    SetFailure(reply, e.what());
  }
  Reply(request, reply);
}

void Session::Echo(const TXmlStream& request) {
  TXmlStream reply;
  StartReply(request, reply);
  // The request's class id, elements and both streams are copied into the reply.
  reply.ClassId = request.ClassId;
  reply.ValueElement = request.ValueElement;
  reply.ItemElement = request.ItemElement;
  SetMaster(reply, request.MasterStream.View());
  reply.DetailStream.Clear();
  reply.DetailStream.WriteBuffer(request.DetailStream.View().data(),
                                 static_cast<std::int64_t>(request.DetailStream.View().size()));
  Reply(request, reply);
}

void Session::Unknown(const TXmlStream& request) {
  TXmlStream reply;
  // An unknown operation is answered with 400100, not with request + 1.
  reply.Operate = "400100";
  reply.ClientId = request.ClientId;
  SetItem(reply, "errormessage", "未知的操作:" + request.Operate);
  Reply(request, reply);
}

void Session::NotifyIfUnread() {
  if (user_) Tell(host_.Data().UnreadDeliveries(user_->Id));
}

void Session::Tell(const std::vector<std::int64_t>& deliveries) {
  // File sessions and logged-out sessions never get notices.
  if (!user_ || kind_ != Kind::Main) return;
  bool fresh = false;
  // Example: with told_ holding {5}, deliveries {5,7} add 7 and send one notice; a second call
  // with {5,7} sends nothing. The notice names no ids.
  for (std::int64_t id : deliveries) fresh |= told_.insert(id).second;
  if (!fresh) return;
  TXmlStream notice;
  notice.Operate = "400104";
  notice.SetValue("msg", "");
  notice.SetValue("type", "12");
  // The empty request_op marks the notice as unsolicited.
  host_.Send(*this, notice, "");
}

}  // namespace devserver
