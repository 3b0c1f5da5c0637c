#include "core/client/client_mgr.h"

#include <cstring>

#include "core/client/client_socket.h"
#include "core/client/log_info.h"
#include "core/client/managers.h"
#include "core/client/msg_hint.h"
#include "core/client/wait_box.h"
#include "core/runtime/common_functions.h"
#include "core/runtime/module_side.h"
#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "platform/base/numbers.h"
#include "platform/vcl/forms.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"
#include "platform/win/window.h"

namespace {

constexpr const char* kStateNames[] = {"idle", "initialising", "initialised", "initialisation failed",
                                       "login sent", "logged in", "login failed"};

template <class T> T* Pointer(std::uint64_t value) { return reinterpret_cast<T*>(static_cast<std::uintptr_t>(value)); }

// Copies text into a caller's sized buffer: at most Size - 1 bytes and a zero
// byte; the whole length is reported.
void FillText(win::LPARAM lparam, const std::string& text) {
  auto* buffer = Pointer<TvxCommText>(static_cast<std::uint64_t>(lparam));
  if (!buffer)
    return;
  buffer->Length = static_cast<std::uint32_t>(text.size());
  if (!buffer->Data || buffer->Size == 0)
    return;
  const std::size_t count = std::min<std::size_t>(text.size(), buffer->Size - 1);
  std::memcpy(buffer->Data, text.data(), count);
  buffer->Data[count] = '\0';
}

// The window named in a client id "window,n", when it is a window of this process.
bool OwnWindow(const std::string& clientId) {
  const std::string head = clientId.substr(0, clientId.find(','));
  const auto window = static_cast<win::HWND>(sys::StrToInt64Def(head, 0));
  if (window == 0 || !win::IsWindow(window))
    return false;
  win::DWORD pid = 0;
  win::GetWindowThreadProcessId(window, &pid);
  return pid == win::GetCurrentProcessId();
}

} // namespace

TvxClientMgr::TvxClientMgr(TvxLogicThreadPool* pool, TvxNetPacketAllocator* packets, win::HWND mainWindow)
    : mainWindow_(mainWindow) {
  commWnd_ = win::AllocateHWnd([this](win::TMessage& m) { m.Result = CommWndProc(m.Msg, m.WParam, m.LParam); });
  SetEnvText("ClientCommHandle", std::to_string(commWnd_));
  socket_ = std::make_unique<TvxClientSocket>(pool, packets);
  socket_->WriteFilter = [this](const std::string& id) { return requests_.MarkWritten(id); };
  socket_->WriteFailed = [this](const std::string& id) { requests_.MarkQueued(id); };
  socket_->HeartbeatWanted = [this] { return IsConnected(); };
  // The connection thread waits from now on, so the first connect does not
  // wait for a thread to be made; it starts only once the hooks it calls are
  // set.
  socket_->Start();
  ClientSocket = socket_.get();
}

TvxClientMgr::~TvxClientMgr() {
  Disconnect();
  socket_->StopAndWait();
  ClientSocket = nullptr;
  socket_.reset();
  win::DeallocateHWnd(commWnd_);
}

namespace {

void LogStateChange(uint8_t old, uint8_t state) {
  if (old != state)
    sys::OutputDebugString(std::string("TvxClientMgr: state ") + std::to_string(old) + " (" + kStateNames[old] +
                           ") -> " + std::to_string(state) + " (" + kStateNames[state] + ")");
}

} // namespace

void TvxClientMgr::SetState(uint8_t state) { LogStateChange(state_.exchange(state), state); }

bool TvxClientMgr::ChangeStateIf(bool (*allowed)(uint8_t from), uint8_t state) {
  uint8_t old = state_.load();
  do {
    if (!allowed(old))
      return false;
  } while (!state_.compare_exchange_weak(old, state));
  LogStateChange(old, state);
  return true;
}

std::string TvxClientMgr::InitError() const {
  std::lock_guard lock(mutex_);
  return initError_;
}

std::string TvxClientMgr::LoginError() const {
  std::lock_guard lock(mutex_);
  return loginError_;
}

std::vector<char> TvxClientMgr::AccBooksBytes() {
  std::lock_guard lock(mutex_);
  return accBooks_.SaveToBuffer();
}

void TvxClientMgr::Login(bool relogin) { StartLogin(relogin ? LoginCause::Relogin : LoginCause::Asked); }

void TvxClientMgr::StartLogin(LoginCause cause) {
  if (!LogInfo)
    return;
  const TLogInfo info = LogInfo->Snapshot();
  if (info.LogonCode.empty() || info.AccBookID.empty())
    return;
  if (cause == LoginCause::Asked) {
    // While the file list is out its reply logs in. The control's credentials
    // (GUI thread) and that reply (a worker) can ask at the same moment, and a
    // login already out must not go twice: the step into "login sent" is
    // taken once, and only its taker writes.
    const auto mayLogIn = [](uint8_t from) { return from != stInitialising && from != stLoginSent; };
    if (!ChangeStateIf(mayLogIn, stLoginSent))
      return;
  } else {
    SetState(stLoginSent);
  }
  WriteLogin(cause == LoginCause::Relogin, info);
}

namespace {

struct MachineIdentity {
  std::string Name, Ip, Mac;
};

// The computer's name and address are looked up once: a re-login after a
// drop does not wait for the resolver.
const MachineIdentity& Machine() {
  static const MachineIdentity identity = [] {
    MachineIdentity machine{GetComputerNameText(), GetLocalIP(""), ""};
    machine.Mac = GetMacAddress(machine.Ip);
    return machine;
  }();
  return identity;
}

} // namespace

void TvxClientMgr::LookUpMachine() { Machine(); }

void TvxClientMgr::WriteLogin(bool relogin, const TLogInfo& info) {
  const MachineIdentity& machine = Machine();
  std::lock_guard lock(mutex_);
  request_.Clear();
  request_.Operate = relogin ? "300417" : "300303";
  request_.SetValue("accbook", info.AccBookID);
  request_.SetValue("logincode", info.LogonCode);
  request_.SetValue("password", info.Password);
  request_.SetValue("mac", machine.Mac);
  request_.SetValue("clientname", machine.Name);
  request_.SetValue("clientip", machine.Ip);
  // Ahead of everything queued; without a connection the next one logs in.
  if (ClientSocket)
    ClientSocket->WriteNow(request_);
}

void TvxClientMgr::InitResult(bool ok, const std::string& error) {
  const uint8_t state = State();
  if (state != stInitialising && state != stInitFailed)
    return;
  {
    std::lock_guard lock(mutex_);
    initError_ = error;
  }
  const auto initialising = [](uint8_t from) { return from == stInitialising || from == stInitFailed; };
  if (!ChangeStateIf(initialising, ok ? stInitialised : stInitFailed))
    return;
  Login(false);
}

// A reply that arrives after the logout (it was on its way, or a worker was
// handling it while the GUI thread logged out) logs nobody in.
void TvxClientMgr::LoginResult(bool ok, const std::string& error) {
  const uint8_t state = State();
  if (state == stIdle || state == stLoggedIn)
    return;
  {
    std::lock_guard lock(mutex_);
    loginError_ = ok ? std::string() : error;
  }
  const auto awaitingLogin = [](uint8_t from) { return from != stIdle && from != stLoggedIn; };
  if (!ChangeStateIf(awaitingLogin, ok ? stLoggedIn : stLoginFailed) || !ok)
    return;
  if (ClientSocket)
    ClientSocket->OpenGate();
  win::PostMessage(mainWindow_, win::WM_CORE_SHOWIM, 0, 0);
  win::PostMessage(mainWindow_, win::WM_CORE_OPENNEXT, 0, 0);
}

void TvxClientMgr::ConnectionClosed() {
  Connected = false;
  if (ClientSocket)
    ClientSocket->CloseGate();
  bool ended = requests_.ConnectionLost();
  {
    std::lock_guard lock(mutex_);
    for (auto& slot : slots_)
      if (slot->Result == 0) {
        slot->Error = kDisconnectedText;
        slot->Result = 2;
        ended = true;
      }
  }
  // The next connection is asked for first; the waiters' wake-up (a post to the
  // GUI thread) does not hold it up. Only a waiter whose request has just failed
  // has anything to learn: a drop with nothing awaited (a module request still
  // queued goes after the re-login) wakes the GUI thread for nothing.
  if (State() != stIdle && ClientSocket)
    ClientSocket->Reconnect();
  if (ended)
    Wake();
}

void TvxClientMgr::Wake() {
  if (commWnd_)
    win::PostMessage(commWnd_, win::WM_NULL, 0, 0);
}

bool TvxClientMgr::CheckReady() {
  std::string text;
  if (!Connected) {
    // Before the first connection nothing was lost: the core is starting,
    // and what is asked of it waits for the login.
    if (!HadConnection)
      return false;
    text = kDisconnectedText;
  } else {
    switch (State()) {
    case stLoggedIn:
      return true;
    case stInitFailed:
      text = "系统初始化时出错:\r\n" + InitError();
      ProcessInitConnect();
      break;
    case stLoginFailed:
      text = "用户登录时出错:\r\n" + LoginError();
      Login(false);
      break;
    default:
      return false;
    }
  }
  vcl::MessageBox(text, "系统提示", vcl::MB_OK | vcl::MB_ICONERROR);
  return false;
}

// A failed initialisation is tried again with a new file-list request on the
// open connection, or by connecting when there is none.
void TvxClientMgr::ProcessInitConnect() {
  if (!ClientSocket)
    return;
  TXmlStream init;
  init.Operate = "500101";
  SetState(stInitialising);
  if (!ClientSocket->WriteNow(init))
    ClientSocket->StartConnect();
}

void TvxClientMgr::Disconnect() {
  if (LogInfo)
    LogInfo->Update([](TLogInfo& info) {
      info.LogonCode.clear();
      info.AccBookID.clear();
      info.Password.clear();
    });
  if (ClientFormMgr)
    ClientFormMgr->CloseAll();
  SetState(stIdle);
  if (ClientSocket) {
    ClientSocket->CloseGate();
    ClientSocket->StopSocket();
    ClientSocket->ClearSendQueue();
  }
  EndWaits();
}

// Nothing awaited will be answered: the module requests' waiters learn it
// from their next poll, the synchronous ones end without a box (the user has
// left; there is nothing to tell).
void TvxClientMgr::EndWaits() {
  requests_.LoseAll();
  {
    std::lock_guard lock(mutex_);
    for (auto& slot : slots_)
      if (slot->Result == 0) {
        slot->Error.clear();
        slot->Result = 2;
      }
  }
  Wake();
}

void TvxClientMgr::SendIM(int32_t type, const std::string& text) {
  if (!LogInfo)
    return;
  const std::string userCode = LogInfo->Snapshot().UserCode;
  std::lock_guard lock(mutex_);
  request_.Clear();
  request_.Operate = "400103";
  request_.SetValue("usercode", userCode);
  request_.SetValue("type", std::to_string(type));
  request_.SetValue("msg", text);
  if (ClientSocket)
    ClientSocket->Send(request_);
}

// ---- synchronous requests ----

std::shared_ptr<TvxClientMgr::SyncSlot> TvxClientMgr::FindSlot(int32_t replyOp, const std::string& clientId) {
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it)
    if ((*it)->Result == 0 && (*it)->ReplyOp == replyOp && (clientId.empty() || (*it)->ClientId == clientId))
      return *it;
  return nullptr;
}

void TvxClientMgr::SetSyncResult(int32_t replyOp, const std::string& clientId, bool ok, const std::string& error,
                                 const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    auto slot = FindSlot(replyOp, clientId);
    if (!slot) {
      sys::OutputDebugString("TvxClientMgr: a late or unrequested reply " + std::to_string(replyOp) + " dropped");
      return;
    }
    slot->Text = text;
    slot->Error = error;
    slot->Result = ok ? 1 : 2;
  }
  Wake();
}

void TvxClientMgr::AccBooksResult(int32_t replyOp, const std::string& clientId, bool ok, const std::string& error,
                                  sys::TMemoryStream& stream) {
  {
    std::lock_guard lock(mutex_);
    auto slot = FindSlot(replyOp, clientId);
    if (!slot) {
      sys::OutputDebugString("TvxClientMgr: a late or unrequested reply " + std::to_string(replyOp) + " dropped");
      return;
    }
    if (ok) {
      stream.SetPosition(0);
      accBooks_.LoadFromStream(stream);
    } else {
      slot->Error = error;
    }
    slot->Result = ok ? 1 : 2;
  }
  Wake();
}

bool TvxClientMgr::SyncRequest(const std::string& operate, std::string* text) {
  if (State() == stIdle)
    return false;  // logged out: nothing goes to the server any more
  auto slot = std::make_shared<SyncSlot>();
  {
    std::lock_guard lock(mutex_);
    slot->ReplyOp = sys::StrToIntDef(operate, 0) + 1;
    slot->ClientId = std::to_string(commWnd_) + "," + std::to_string(++syncNumber_);
    slots_.push_back(slot);
    request_.Clear();
    request_.Operate = operate;
    request_.ClientId = slot->ClientId;
    if (operate == "300419" && LogInfo)
      request_.SetValue("accid", LogInfo->Snapshot().AccBookID);
    if (ClientSocket)
      ClientSocket->Send(request_);
  }
  const bool ok = WaitReply(slot);
  if (ok && text) {
    std::lock_guard lock(mutex_);
    *text = slot->Text;
  }
  return ok;
}

bool TvxClientMgr::WaitReply(const std::shared_ptr<SyncSlot>& slot) {
  ShowWaitBox(false, kWaitText);
  bool ended = false;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (slot->Result != 0)
        break;
    }
    if (PollWaitBox(0, 0, 120000) != 0) {
      ended = true;
      break;
    }
  }
  HideWaitBox();
  int result;
  std::string error;
  {
    std::lock_guard lock(mutex_);
    std::erase(slots_, slot);
    result = slot->Result;
    error = slot->Error;
  }
  if (ended)
    return false;
  if (result == 2 && !error.empty())
    vcl::MessageBox(error, "提示", vcl::MB_OK | vcl::MB_ICONINFORMATION);
  return result == 1;
}

// ---- the communication window ----

void TvxClientMgr::Relay(const win::COPYDATASTRUCT* data) {
  Cancel = false;
  if (!data || !data->lpData)
    return;
  std::lock_guard lock(mutex_);
  sys::TMemoryStream copy;
  copy.WriteBuffer(data->lpData, data->cbData);
  copy.SetPosition(0);
  request_.Clear();
  if (!request_.LoadFromStream(copy))
    return;
  if (!OwnWindow(request_.ClientId) || !requests_.Record(request_.ClientId)) {
    sys::OutputDebugString("TvxClientMgr: a module request with the client id '" + request_.ClientId +
                           "' was dropped (no reply window of this process, or already waiting)");
    return;
  }
  // Logged out: the request is not sent, and its waiter's first poll ends it.
  if (State() == stIdle) {
    requests_.LoseAll();
    return;
  }
  if (ClientSocket)
    ClientSocket->Send(request_, request_.ClientId);
}

win::LRESULT TvxClientMgr::CommWndProc(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  // Module libraries live in this process; another process gets nothing here.
  if (win::MessageSenderProcessId() != 0)
    return 0;
  try {
    return HandleCommMessage(msg, wparam, lparam);
  } catch (const std::exception& e) {
    vcl::MessageBox(e.what(), "系统警告", vcl::MB_OK | vcl::MB_ICONWARNING);
  }
  return 0;
}

win::LRESULT TvxClientMgr::HandleCommMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  using namespace win;
  auto* number = Pointer<int32_t>(wparam);
  switch (msg) {
  case WM_COPYDATA:
    Relay(Pointer<const COPYDATASTRUCT>(static_cast<std::uint64_t>(lparam)));
    return 0;
  case WM_CLIENTCOMM_GETMODULERIGHT:
  case WM_CLIENTCOMM_GETDEFRIGHT:
  case WM_CLIENTCOMM_GETDEFFUNC: {
    if (!ModuleMgr || !number)
      return 0;
    auto module = ModuleMgr->GetModule(*number);
    *number = module ? 1 : 0;
    if (module)
      FillText(lparam, msg == WM_CLIENTCOMM_GETMODULERIGHT ? module->ModuleRight
                       : msg == WM_CLIENTCOMM_GETDEFRIGHT  ? module->DefRight
                                                           : module->DefFunc);
    return 0;
  }
  case WM_CLIENTCOMM_GETWINDOWCODE:
  case WM_CLIENTCOMM_GETCLASSCODE: {
    if (!ModuleMgr || !number)
      return 0;
    auto module = ModuleMgr->GetModule(*number);
    *number = !module ? 0 : msg == WM_CLIENTCOMM_GETWINDOWCODE ? module->WindowCode : sys::StrToInt(module->ClassCode);
    return 0;
  }
  case WM_CLIENTCOMM_GETLOGINFO: {
    const std::string text = LogInfo ? LogInfo->Snapshot().SaveToText() : std::string();
    auto* buffer = Pointer<char>(static_cast<std::uint64_t>(lparam));
    if (buffer && wparam > 0) {
      const std::size_t count = std::min<std::size_t>(text.size(), wparam - 1);
      std::memcpy(buffer, text.data(), count);
      buffer[count] = '\0';
    }
    return static_cast<LRESULT>(text.size());
  }
  case WM_CLIENTCOMM_GETCLASSLIST:
  case WM_CLIENTCOMM_GETCLASSFIELDS:
  case WM_CLIENTCOMM_GETMYDATASET:
  case WM_CLIENTCOMM_GETMYDATASET2: {
    static constexpr const char* kOperates[] = {"300407", "300409", "300411", "300413"};
    std::string text;
    const bool ok = SyncRequest(kOperates[msg - WM_CLIENTCOMM_GETCLASSLIST], &text);
    if (number)
      *number = ok ? 1 : 0;
    if (ok)
      FillText(lparam, text);
    return 0;
  }
  case WM_CLIENTCOMM_GETACCBOOKS: {
    if (!number || !SyncRequest("300419", nullptr))
      return 0;
    const std::vector<char> bytes = AccBooksBytes();
    const std::size_t count = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(std::max(*number, 0)));
    if (auto* buffer = Pointer<char>(static_cast<std::uint64_t>(lparam)); buffer && count > 0)
      std::memcpy(buffer, bytes.data(), count);
    *number = static_cast<int32_t>(count);
    return 0;
  }
  case WM_CLIENTCOMM_OPENMODULE:
  case WM_CLIENTCOMM_OPENMODULEMODAL:
    if (ClientFormMgr)
      ClientFormMgr->OpenModuleByCode(static_cast<int32_t>(wparam), Pointer<const char>(lparam) ? Pointer<const char>(lparam) : "",
                                      msg == WM_CLIENTCOMM_OPENMODULEMODAL, false);
    return 0;
  case WM_CLIENTCOMM_OPENWINDOW:
    if (ClientFormMgr)
      ClientFormMgr->OpenModuleByWindow(static_cast<int32_t>(wparam),
                                        Pointer<const char>(lparam) ? Pointer<const char>(lparam) : "");
    return 0;
  case WM_CLIENTCOMM_FORMCLOSED:
    if (ClientFormMgr)
      ClientFormMgr->UnregisterForm(wparam);
    return 0;
  case WM_CLIENTCOMM_GETLASTERROR: {
    auto* buffer = Pointer<char>(static_cast<std::uint64_t>(lparam));
    if (!buffer)
      return 0;
    const char* text = nullptr;
    // The newest awaited request is the one whose waiter polls now. One
    // written on a lost connection has failed; one not yet written goes after
    // the re-login, so its waiter keeps waiting.
    const TvxRequestBook::State newest = requests_.Newest();
    if (newest == TvxRequestBook::State::Lost || (!Connected && newest != TvxRequestBook::State::Queued)) {
      text = kDisconnectedText;
      if (newest != TvxRequestBook::State::None)
        requests_.DropNewest();
    } else if (Cancel.exchange(false)) {
      text = kCancelledText;
      requests_.DropNewest();
    }
    if (text)
      std::strcpy(buffer, text);
    return 0;
  }
  case WM_CLIENTCOMM_SENDIM:
    if (MsgHint)
      MsgHint->Refresh(false);
    SendIM(static_cast<int32_t>(wparam), Pointer<const char>(lparam) ? Pointer<const char>(lparam) : "");
    return 0;
  case WM_CLIENTCOMM_REFRESHIM:
    if (MsgHint)
      MsgHint->Refresh(false);
    return 0;
  case WM_CLIENTCOMM_WAITFILE:
    if (FileMgr && number)
      *number = FileMgr->WaitForFile(Pointer<const char>(lparam) ? Pointer<const char>(lparam) : "") ==
                        TFileWait::Present
                    ? 1
                    : 0;
    return 0;
  default:
    return DefWindowProc(commWnd_, msg, wparam, lparam);
  }
}
