#include "core/client/main_form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>

#include <system_error>

#include "core/client/client_bl.h"
#include "core/client/client_mgr.h"
#include "core/client/file_functions.h"
#include "core/client/file_manager.h"
#include "core/client/file_socket.h"
#include "core/client/module_catalogue.h"
#include "core/client/client_socket.h"
#include "core/client/host_mgr.h"
#include "core/client/log_info.h"
#include "core/client/managers.h"
#include "core/client/modal_chain.h"
#include "core/client/module_windows.h"
#include "core/client/msg_hint.h"
#include "core/client/wait_box.h"
#include "core/runtime/client_query.h"
#include "core/runtime/net_packet.h"
#include "platform/base/date_time.h"
#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "platform/base/numbers.h"
#include "platform/base/paths.h"
#include "platform/win/activation.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"
#include "platform/win/remote.h"
#include "platform/win/window.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCaption = "Vessa BS Core";

// Esc in any window of the GUI thread, pressed or released, cancels what waits.
class EscapeFilter : public QObject {
protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      if (ClientMgr)
        ClientMgr->Cancel = true;
      if (FileMgr)
        FileMgr->Cancel = true;
      CancelWaitBox();
    }
    return QObject::eventFilter(watched, event);
  }
};

} // namespace

TfrmMain::CommandLine TfrmMain::ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  for (const std::string& arg : args) {
    if (arg.size() < 2)
      continue;
    std::string name = arg.substr(0, 2);
    for (char& c : name)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string value = arg.substr(2);
    if (name == "-N") {
      result.Hidden = true;
    } else if (name == "-H") {
      int64_t handle = 0;
      result.ControlWnd = sys::TryStrToInt64(value, handle) && handle > 0 ? static_cast<win::HWND>(handle) : 0;
    }
  }
  return result;
}

void TfrmMain::CleanWorkDirectories(const fs::path& root, win::HWND self) {
  std::vector<std::string> keep{std::to_string(self), "csUpdate"};
  try {
    const fs::path runtime = win::RuntimeFolder();
    if (runtime.parent_path() == root)
      keep.push_back(runtime.filename().string());
  } catch (const std::exception&) {
  }
  // The folders of instances whose main window still lives.
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    int64_t number = 0;
    if (sys::TryStrToInt64(name, number) && number > 0 && win::IsWindow(static_cast<win::HWND>(number)))
      keep.push_back(name);
  }
  DeleteSubdirsExcept(root, keep);
}

TfrmMain::TfrmMain(const std::vector<std::string>& args, Settings settings) {
  sys::SetShortDateFormat("yyyy-mm-dd");
  sys::SetDateSeparator('-');
  try {
    rootDir_ = sys::UserRoot();
  } catch (const std::exception& e) {
    throw sys::Exception(std::string(e.what()) + " 目录不存在且无法创建");
  }
  const CommandLine line = ParseCommandLine(args);
  controlWnd_ = line.ControlWnd;
  handle_ = win::CreateMessageWindow("KwBSCore.exe", kCaption,
                                     [this](win::HWND, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
                                       return WndProc(msg, wparam, lparam);
                                     });
  MainForm = this;
  CleanWorkDirectories(rootDir_, handle_);
  workDir_ = rootDir_ / std::to_string(handle_);
  try {
    sys::EnsurePrivateFolder(workDir_);
  } catch (const std::exception&) {
    throw sys::Exception("目录[" + workDir_.string() + "/]不存在且无法创建");
  }
  logInfo_ = std::make_unique<TLogInfoStore>();
  logInfo_->Update([](TLogInfo& info) { info.IsBSClient = true; });
  LogInfo = logInfo_.get();
  hostMgr_ = std::make_unique<TvxHostMgr>(rootDir_, logInfo_.get());
  HostMgr = hostMgr_.get();
  const TModuleKeys keys = TModuleKeys::Load();
  moduleMgr_ = std::make_unique<TvxModuleCatalogue>(workDir_, keys);
  ModuleMgr = moduleMgr_.get();
  formMgr_ = std::make_unique<TvxModuleWindows>(handle_, [this](win::HWND window) { PostActivate(window); });
  ClientFormMgr = formMgr_.get();
  // Raising the core hands the activation to the modal module window in front.
  win::SetWindowActivator(handle_, [] {
    if (const win::HWND latest = GetLatestWnd())
      win::SetForegroundWindow(latest);
  });
  packets_ = std::make_unique<TvxNetPacketAllocator>(10, 4194304);
  logicPool_ = std::make_unique<TvxClientThreadPool>();
  logicPool_->Start();
  clientMgr_ = std::make_unique<TvxClientMgr>(logicPool_.get(), packets_.get(), handle_);
  ClientMgr = clientMgr_.get();
  // The pop-up is a window: only with the widgets' application object.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    msgHint_ = std::make_unique<TfrmMsgHint>(nullptr, (rootDir_ / "Param.ini").string());
    MsgHint = msgHint_.get();
  }
  auto files = std::make_unique<TvxFileManager>(workDir_, rootDir_, handle_, keys);
  files->SetConnections(std::make_unique<TvxFileSockets>(
      logicPool_.get(), packets_.get(),
      [manager = files.get()](TXmlStream& message, TvxCommUnit* connection) {
        return manager->ResumeRequest(message, connection);
      }));
  fileMgr_ = std::move(files);
  FileMgr = fileMgr_.get();
  if (QCoreApplication::instance()) {
    escapeFilter_ = std::make_unique<EscapeFilter>();
    QCoreApplication::instance()->installEventFilter(escapeFilter_.get());
  }
  // A remote query waiting in a nested loop ends once the core is ending.
  previousTerminated_ = QueryUi().Terminated;
  QueryUi().Terminated = [this, previous = previousTerminated_] { return closing_ || (previous && previous()); };
  closeTimer_.SetInterval(settings.CloseTimerMs);
  closeTimer_.SetOnTimer([this] { CloseTimerTimer(); });
  closeTimer_.SetEnabled(true);
  win::PostMessage(handle_, win::WM_CORE_READY, 0, 0);
}

TfrmMain::~TfrmMain() {
  closeTimer_.SetEnabled(false);
  // Logout first (module windows closed, the connection ended), so no reply
  // handler runs while the managers go; then the pool stops.
  if (clientMgr_)
    clientMgr_->Disconnect();
  if (fileMgr_)
    fileMgr_->StopAll();
  // A worker may be handing a reply to a window of this thread (a query that
  // gave up at the quit): it is served while the pool stops, so neither
  // waits for the other.
  logicPool_->SignalStop();
  while (logicPool_->Started() && !logicPool_->Wait(20))
    win::HandleSentMessages();
  logicPool_->Stop();
  win::SetWindowActivator(handle_, nullptr);
  ClientFormMgr = nullptr;
  formMgr_.reset();
  MsgHint = nullptr;
  msgHint_.reset();
  FileMgr = nullptr;
  fileMgr_.reset();
  ModuleMgr = nullptr;
  ClientMgr = nullptr;
  clientMgr_.reset();
  logicPool_.reset();
  packets_.reset();
  moduleMgr_.reset();
  HostMgr = nullptr;
  hostMgr_.reset();
  LogInfo = nullptr;
  logInfo_.reset();
  escapeFilter_.reset();
  showQueue_.Clear();
  win::DestroyWindow(handle_);
  if (MainForm == this)
    MainForm = nullptr;
  QueryUi().Terminated = previousTerminated_;
}

// The sender of the message in hand is the process that owns the control's window.
bool TfrmMain::FromControl() const {
  if (controlWnd_ == 0)
    return false;
  win::DWORD controlPid = 0;
  win::GetWindowThreadProcessId(controlWnd_, &controlPid);
  const win::DWORD sender = win::MessageSenderProcessId();
  return controlPid != 0 && (sender != 0 ? sender : win::GetCurrentProcessId()) == controlPid;
}

win::LRESULT TfrmMain::WndProc(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  using namespace win;
  switch (msg) {
  case WM_CORE_SHOWIM:
    // The control's ShowIM, or the core's own after a login.
    if (MessageSenderProcessId() == 0)
      break;
    [[fallthrough]];
  case WM_COPYDATA:
  case WM_CORE_LOGOUT:
  case WM_CORE_ESCAPE:
  case WM_CLOSE:
    if (!FromControl()) {
      sys::OutputDebugString("TfrmMain: message " + std::to_string(msg) + " from process " +
                             std::to_string(MessageSenderProcessId()) + " ignored (not the control's)");
      return 0;
    }
    break;
  case WM_CORE_OPENNEXT:
  case WM_CORE_READY:
    if (MessageSenderProcessId() != 0)
      return 0;
    break;
  default:
    return DefWindowProc(handle_, msg, wparam, lparam);
  }
  switch (msg) {
  case WM_COPYDATA:
    try {
      WMCopyData(wparam, reinterpret_cast<const COPYDATASTRUCT*>(static_cast<std::intptr_t>(lparam)));
    } catch (const std::exception& e) {
      sys::OutputDebugString(std::string("TfrmMain::WMCopyData() - ") + e.what());
    }
    return 0;
  case WM_CORE_LOGOUT:
    WMCoreLogout();
    return 0;
  case WM_CORE_SHOWIM:
    WMCoreShowIM(wparam);
    return 0;
  case WM_CORE_ESCAPE:
    WMCoreEscape();
    return 0;
  case WM_CLOSE:
    Quit("closed by the control");
    return 0;
  case WM_CORE_OPENNEXT:
    WMCoreOpenNext(wparam);
    return 0;
  case WM_CORE_READY:
    WMCoreReady();
    return 0;
  }
  return 0;
}

void TfrmMain::WMCopyData(win::WPARAM kind, const win::COPYDATASTRUCT* data) {
  if (!data)
    return;
  const std::string text(static_cast<const char*>(data->lpData), data->lpData ? data->cbData : 0);
  copyDataLines_.SetText(text);
  if (copyDataLines_.Count() == 0)
    return;
  switch (kind) {
  case win::cdInit:
    ApplyServerSettings();
    break;
  case win::cdLogin:
    ApplyCredentials();
    break;
  case win::cdAddHost:
    AddServer();
    break;
  case win::cdShowForm:
    QueueShowForm();
    break;
  default:
    break;
  }
}

void TfrmMain::ApplyServerSettings() {
  const auto settings = ReadServerSettings(copyDataLines_);
  if (!HostMgr || !ClientSocket || !settings || initReceived_)
    return;
  initReceived_ = true;
  HostMgr->Init(settings->Host, settings->SameHost, settings->Port, settings->FtpPort, settings->UrlPostfix);
  sys::OutputDebugString("TfrmMain: server settings accepted, connecting");
  ClientSocket->StartConnect();
  // No login goes before the file list's reply: the connection thread and the
  // server leave this thread the time to look the computer up.
  TvxClientMgr::LookUpMachine();
}

void TfrmMain::ApplyCredentials() {
  const auto credentials = ReadCredentials(copyDataLines_);
  if (!LogInfo || !ClientMgr || !credentials || !initReceived_ || loginReceived_)
    return;
  loginReceived_ = true;
  LogInfo->Update([&](TLogInfo& info) {
    info.LogonCode = credentials->LogonCode;
    info.Password = credentials->Password;
    info.AccBookID = credentials->AccBookID;
  });
  sys::OutputDebugString("TfrmMain: credentials accepted");
  ClientMgr->Login(false);
  // The main window waits for the login's reply: this thread takes it itself.
  if (ClientSocket)
    ClientSocket->ServeStartUp();
}

void TfrmMain::AddServer() {
  const auto server = ReadAddedServer(copyDataLines_);
  if (!HostMgr || !server || initReceived_)
    return;
  HostMgr->AddHost(server->Host, server->Port, server->FtpHost, server->FtpPort, server->BsUrl);
}

void TfrmMain::QueueShowForm() {
  const auto info = ReadShowRequest(copyDataLines_);
  if (!info)
    return;
  showQueue_.Add(*info);
  win::PostMessage(handle_, win::WM_CORE_OPENNEXT, 0, 0);
}

void TfrmMain::ClearShowQueue() { showQueue_.Clear(); }

void TfrmMain::WMCoreLogout() {
  ClearShowQueue();
  if (MsgHint)
    MsgHint->LoggedOut();
  if (ClientMgr)
    ClientMgr->Disconnect();
  if (FileMgr)
    FileMgr->StopAll();
}

void TfrmMain::WMCoreShowIM(win::WPARAM forced) {
  if (MsgHint && ClientMgr && ClientMgr->CheckReady()) {
    MsgHint->LoggedIn();
    MsgHint->Refresh(forced != 0);
  }
}

void TfrmMain::WMCoreEscape() {
  if (ClientMgr)
    ClientMgr->Cancel = true;
  if (FileMgr)
    FileMgr->Cancel = true;
  CancelWaitBox();
}

void TfrmMain::WMCoreReady() {
  sys::OutputDebugString("TfrmMain: ready, window " + std::to_string(handle_));
  if (controlWnd_ != 0 && win::IsWindow(controlWnd_))
    win::PostMessage(controlWnd_, win::WM_CORE_READY, handle_, 0);
}

void TfrmMain::PostActivate(win::HWND window) {
  if (window != 0 && controlWnd_ != 0 && win::IsWindow(controlWnd_))
    win::PostMessage(controlWnd_, win::WM_CORE_ACTIVATE, window, 0);
}

// One entry a message. A scan that includes waiting entries (a module file
// has been completed) makes each of them a candidate once more; a scan then
// tries the first candidate: a library still arriving sets it aside until the
// next completed file, one present opens it (and only then is the pop-up
// hidden).
void TfrmMain::WMCoreOpenNext(win::WPARAM includeWaiting) {
  if (!ClientFormMgr || !FileMgr || !ClientMgr || !ClientMgr->CheckReady())
    return;
  if (includeWaiting == 1) {
    showQueue_.RetryWaiting();
    win::PostMessage(handle_, win::WM_CORE_OPENNEXT, 0, 0);
    return;
  }
  TvxShowInfo* entry = showQueue_.NextToOpen();
  if (!entry) {
    PostActivate(handle_);
    return;
  }
  auto removeEntry = [this, entry] {
    showQueue_.Remove(entry);
    win::PostMessage(handle_, win::WM_CORE_OPENNEXT, 0, 0);
  };
  const auto module = ModuleMgr ? ModuleMgr->GetModule(entry->ModuleCode) : nullptr;
  if (!module) {
    const std::string code = std::to_string(entry->ModuleCode);
    removeEntry();
    throw sys::Exception("没有编号为[" + code + "]的模块信息!");
  }
  if (FileMgr->IsPending("csUpdate\\" + module->LibFile)) {
    entry->Waiting = true;
    win::PostMessage(handle_, win::WM_CORE_OPENNEXT, 0, 0);
    return;
  }
  // The pop-up stays on top: it makes way for the window that opens now. A
  // scan that opens nothing (each module file completed asks for one) leaves
  // it showing.
  if (MsgHint)
    MsgHint->Hide();
  entry->Opened = true;
  try {
    ClientFormMgr->OpenModule(*module, entry->Param, entry->Modal, entry->Edit);
  } catch (...) {
    removeEntry();
    throw;
  }
  removeEntry();
}

void TfrmMain::Quit(const char* why) {
  sys::OutputDebugString(std::string("TfrmMain: ending - ") + why);
  closing_ = true;
  if (OnQuit)
    OnQuit();
}

void TfrmMain::CloseTimerTimer() {
  if (controlWnd_ == 0 || !win::IsWindow(controlWnd_))
    Quit("the control's window is gone");
}
