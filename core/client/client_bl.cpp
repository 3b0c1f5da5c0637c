/*
 * Runs on the logic pool's workers and acts on each received reply by its operation code. Module
 * replies go by WM_COPYDATA to the window named in their client id, but only when that window
 * belongs to this process and a recorded request awaits them. Login, synchronous and account-book
 * replies go to the client manager. Notices and errors are queued as message boxes on the GUI
 * thread. File-list and block replies go to the file manager. TvxClientBL loads each packet into
 * its one message_ and lets its TvxReplyHandler dispatch it, and writes message_ back on the same
 * unit when the handler has turned it into the next request.
 */
#include "core/client/client_bl.h"

#include <mutex>
#include <set>

#include "core/client/client_mgr.h"
#include "core/client/client_socket.h"
#include "core/client/log_info.h"
#include "core/client/managers.h"
#include "core/runtime/comm_unit.h"
#include "core/runtime/net_packet.h"
#include "platform/base/debug_output.h"
#include "platform/base/numbers.h"
#include "platform/vcl/forms.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"
#include "platform/win/window.h"

namespace {

// Notices still showing: an identical one is not queued again.
std::mutex noticeMutex;
// Keyed by text and caption, shared by every worker and guarded by noticeMutex; a key stays until
// its box is closed.
std::set<std::pair<std::string, std::string>> noticesShowing;

// Only a worker whose insert succeeded queues the box, so a second identical notice arriving while
// the first is showing returns at once; the lock is released before queueing because the close
// callback takes the same mutex.
void QueueNotice(const std::string& text, const std::string& caption, unsigned flags) {
  auto key = std::make_pair(text, caption);
  {
    std::lock_guard lock(noticeMutex);
    if (!noticesShowing.insert(key).second)
      return;
  }
  // The callback erases the key when the box closes, so the same notice can be shown again
  // afterwards.
  vcl::QueueMessageBox(text, caption, flags | vcl::MB_OK, [key](int) {
    std::lock_guard lock(noticeMutex);
    noticesShowing.erase(key);
  });
}

// The part before the first comma is read as a number: "12345,7" gives window 12345; text without
// a comma is read whole, and non-numeric text like "abc" gives 0.
win::HWND WindowOf(const std::string& clientId) {
  return static_cast<win::HWND>(sys::StrToInt64Def(clientId.substr(0, clientId.find(',')), 0));
}

// A zero or destroyed handle fails before the process ids are compared.
bool IsOwnWindow(win::HWND window) {
  if (window == 0 || !win::IsWindow(window))
    return false;
  win::DWORD pid = 0;
  win::GetWindowThreadProcessId(window, &pid);
  return pid == win::GetCurrentProcessId();
}

} // namespace

bool TvxReplyHandler::Dispatch(TXmlStream& message, TvxCommUnit* connection) {
  // StrToIntDef maps non-numeric or empty codes to 0, which falls to the default case.
  const int32_t op = sys::StrToIntDef(message.Operate, 0);
  try {
    switch (op) {
    case 100021:
    case 100102:
    case 100202:
    case 100302:
    case 100304:
    case 101002:
    case 103102:
    case 103402:
      // A reply that is not forwarded is only logged; the result is ignored here.
      ForwardToModule(message);
      return false;
    case 300304:
      HandleLoginReply(message);
      return false;
    case 300418:
      if (ClientMgr)
        ClientMgr->LoginResult(Succeeded(message), Succeeded(message) ? "" : message.GetItem("errormessage"));
      return false;
    case 300402:
      HandleSync(message, op, nullptr);
      return false;
    case 300408:
      HandleSync(message, op, "classlist");
      return false;
    case 300410:
      HandleSync(message, op, "classuserdefinefield");
      return false;
    // Both codes fill the same item; the slot is told apart by op, which SyncRequest set to its
    // request code plus one (300413 awaits 300414).
    case 300412:
    case 300414:
      HandleSync(message, op, "mydataset");
      return false;
    case 300420:
      HandleAccBooks(message, op);
      return false;
    case 400100:
      HandleServerError(message);
      return false;
    case 400104:
      HandleServerNotice(message);
      return false;
    case 500102:
      HandleFileListReply(message);
      return false;
    // The only case that can return true: the block handler may turn the message into the next
    // block request.
    case 500104:
      return HandleBlockReply(message, connection);
    default:
      return false;
    }
  } catch (const std::exception& e) {
    // The log shows the parsed number, so an unreadable code appears as 0.
    sys::OutputDebugString("TvxClientBL::Dispatch(" + std::to_string(op) + ") - Exception: " + e.what());
  }
  return false;
}

// Success is reported last, after the catalogue is read, so a login never counts as done with an
// unreadable catalogue.
void TvxReplyHandler::HandleLoginReply(TXmlStream& message) {
  if (!Succeeded(message)) {
    if (ClientMgr)
      ClientMgr->LoginResult(false, message.GetItem("errormessage"));
    return;
  }
  if (ClientFormMgr)
    ClientFormMgr->SetSysParams(message.GetValue("sysparams"));
  if (LogInfo)
    LogInfo->Update([&](TLogInfo& info) {
      info.UserName = LogInfoValue(message.GetValue("login_username"));
      info.UserCode = LogInfoValue(message.GetValue("login_usercode"));
      info.UserID = LogInfoValue(message.GetValue("login_userid"));
      // A missing or non-numeric level becomes 10.
      info.ProjectLevel = sys::StrToIntDef(message.GetValue("login_prjlevel"), 10);
      info.QQID = LogInfoValue(message.GetValue("login_qqid"));
      info.QQPassword = LogInfoValue(message.GetValue("login_qqpassword"));
      // Any nonzero number marks a system user.
      info.IsSystemer = sys::StrToIntDef(message.GetValue("login_systemer"), 0) != 0;
    });
  if (ModuleMgr) {
    std::vector<std::string> files;
    try {
      // The catalogue is read from the master stream's start.
      message.MasterStream.SetPosition(0);
      files = ModuleMgr->LoadCatalogue(message.MasterStream);
    } catch (const std::exception& e) {
      if (ClientMgr)
        ClientMgr->LoginResult(false, std::string("读取模块目录出错:") + e.what());
      return;
    }
    // MarkNeeded is called only with a non-empty list.
    if (FileMgr && !files.empty())
      FileMgr->MarkNeeded(files);
  }
  if (ClientMgr)
    ClientMgr->LoginResult(true, "");
}

void TvxReplyHandler::HandleSync(TXmlStream& message, int32_t op, const char* item) {
  if (!ClientMgr)
    return;
  const bool ok = Succeeded(message);
  // The error text is passed even on success; the text is empty when no item is named.
  ClientMgr->SetSyncResult(op, message.ClientId, ok, message.GetItem("errormessage"),
                           item ? message.GetItem(item) : std::string());
}

void TvxReplyHandler::HandleAccBooks(TXmlStream& message, int32_t op) {
  if (!ClientMgr)
    return;
  ClientMgr->AccBooksResult(op, message.ClientId, Succeeded(message), message.GetItem("errormessage"),
                            message.MasterStream);
}

// IsOwnWindow is checked before Take, so a reply for a foreign window does not consume a recorded
// request; Take then removes the id, so a second reply to one request is dropped.
bool TvxReplyHandler::ForwardToModule(TXmlStream& message) {
  if (!ClientMgr)
    return false;
  const win::HWND window = WindowOf(message.ClientId);
  if (!IsOwnWindow(window) || !ClientMgr->Requests().Take(message.ClientId)) {
    sys::OutputDebugString("TvxClientBL: reply " + message.Operate + " for the client id '" + message.ClientId +
                           "' dropped (no request of this process awaits it)");
    return false;
  }
  // SendMessage does not return until the window has handled the copy, so the member buffer stays
  // valid for it; WPARAM names the communication window as sender.
  message.SaveToStream(textStream_);
  win::COPYDATASTRUCT data;
  data.cbData = static_cast<win::DWORD>(textStream_.Size());
  data.lpData = textStream_.Memory();
  win::SendMessage(window, win::WM_COPYDATA, ClientMgr->CommWnd(),
                   static_cast<win::LPARAM>(reinterpret_cast<std::intptr_t>(&data)));
  return true;
}

// An error answering a recorded module request goes to that module instead of a box; one with
// empty text shows nothing.
void TvxReplyHandler::HandleServerError(TXmlStream& message) {
  if (ForwardToModule(message))
    return;
  const std::string text = message.GetItem("errormessage");
  if (!text.empty())
    QueueNotice(text, "错误提示", vcl::MB_ICONWARNING);
}

void TvxReplyHandler::HandleServerNotice(TXmlStream& message) {
  const int type = sys::StrToIntDef(message.GetValue("type"), 0);
  const std::string text = message.GetValue("msg");
  // A notice without text only asks the communication window to refresh messages.
  if (text.empty()) {
    if (ClientMgr)
      win::PostMessage(ClientMgr->CommWnd(), win::WM_CLIENTCOMM_REFRESHIM, 0, 0);
    return;
  }
  // Type 1 is a warning; any other type, non-numeric ones included, is informational.
  if (type == 1)
    QueueNotice(text, "系统警告", vcl::MB_ICONWARNING);
  else
    QueueNotice(text, "系统提示", vcl::MB_ICONINFORMATION);
}

void TvxReplyHandler::HandleFileListReply(TXmlStream& message) {
  const bool ok = Succeeded(message);
  // The init result comes first, since it may start the login.
  if (ClientMgr)
    ClientMgr->InitResult(ok, ok ? "" : message.GetItem("errormessage"));
  if (FileMgr) {
    message.MasterStream.SetPosition(0);
    // The file manager gets the list stream only on success, otherwise null.
    FileMgr->HandleFileList(ok, ok ? &message.MasterStream : nullptr, compress_);
  }
}

bool TvxReplyHandler::HandleBlockReply(TXmlStream& message, TvxCommUnit* connection) {
  if (!FileMgr)
    return false;
  const std::string file = message.GetValue("filename");
  const int32_t index = sys::StrToIntDef(message.GetValue("blockindex"), 0);
  message.MasterStream.SetPosition(0);
  FileMgr->HandleBlock(file, index, compress_, message.MasterStream, Succeeded(message), connection);
  // The result becomes Dispatch's, and true makes OnReceived write the rewritten message on the
  // same connection.
  return FileMgr->NextBlockRequest(message, connection);
}

// ---- the worker ----

void TvxClientBL::SendInitRequest(TvxCommUnit* unit) {
  // A fresh message carrying only the operation code.
  TXmlStream init;
  init.Operate = "500101";
  unit->WriteMessage(init, false);
}

// The connection's first request goes out before its receives are issued: they take
// longer than the write, and a reply that comes meanwhile waits in the socket for
// them, so the server starts on the request that much sooner.
void TvxClientBL::OnConnected(TvxCommUnit* unit) {
  // Reads are issued whether or not the write throws, and the exception is then passed on.
  try {
    WriteFirstRequest(unit);
  } catch (...) {
    IssueReads(unit);
    throw;
  }
  IssueReads(unit);
}

void TvxClientBL::WriteFirstRequest(TvxCommUnit* unit) {
  // For kind 1 the file-list request is handed to the client manager as a callback; other kinds
  // write the next block request when the file manager fills message_ with one.
  if (unit->Kind == 1) {
    if (ClientMgr)
      ClientMgr->ConnectionEstablished([unit] { SendInitRequest(unit); });
    return;
  }
  if (FileMgr && FileMgr->NextBlockRequest(message_, unit))
    unit->WriteMessage(message_, false);
}

void TvxClientBL::IssueReads(TvxCommUnit* unit) {
  // Three receives are posted, each without a buffer of its own.
  for (int i = 0; i < 3; ++i)
    unit->Read(nullptr, false);
}

void TvxClientBL::OnClosed(TvxCommUnit* unit) {
  if (unit->Kind == 1) {
    // A close of a connection that has been replaced already changes nothing.
    if (ClientMgr && (!ClientSocket || ClientSocket->IsCurrentOrNone(unit)))
      ClientMgr->ConnectionClosed();
    return;
  }
  if (FileMgr)
    FileMgr->ConnectionClosed(unit);
}

void TvxClientBL::OnReceived(TvxCommUnit* unit, TvxNetPacket* packet) {
  // message_ is reloaded for each packet, and Dispatch may rewrite it in place.
  message_.LoadFromPacket(*packet);
  if (handler_.Dispatch(message_, unit))
    unit->WriteMessage(message_, false);
}

void TvxClientBL::OnReadShutdown(TvxCommUnit* unit) { unit->AbortiveClose(); }
