/*
 * Keeps a core process running and feeds it the page's texts through a hidden message window. The
 * constructor allocates that window, finds the core executable in the configured folders and has
 * TvxAppHandler start it, with the window's handle passed as the -H argument. Init, AddHost and
 * Login store their texts and send them with WM_COPYDATA; ShowForm, ShowIM, Logout and OnEscape go
 * at once, and some are held when no core can take them. When WM_CORE_READY arrives naming a
 * window that both belongs to the started core and was posted by it, WndProc records that window,
 * replays the stored texts and then flushes the held requests.
 */
#include "client_control/web_client_mgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "client_control/core_texts.h"
#include "platform/base/debug_output.h"
#include "platform/vcl/forms.h"
#include "platform/win/activation.h"
#include "platform/win/library.h"
#include "platform/win/window.h"

#ifndef KW_CORE_FOLDER
// Without a folder recorded by the build this is empty, and Defaults adds only the library's own
// folder.
#define KW_CORE_FOLDER ""
#endif

namespace {

// The file name looked for in each folder; the instance name below is handed to TvxAppHandler
// separately.
constexpr const char* kCoreFileName = "KwBSCore";
constexpr const char* kCoreInstanceName = "KwBSCore.exe";

// Every log line carries the class name, so it can be picked out of shared debug output.
void Log(const std::string& text) { sys::OutputDebugString("TvxWebClientMgr::" + text); }

// Log names for the copy-data kinds; any value outside the four cases logs as "?".
const char* KindName(win::CopyDataKind kind) {
  switch (kind) {
  case win::cdInit:
    return "cdInit";
  case win::cdLogin:
    return "cdLogin";
  case win::cdAddHost:
    return "cdAddHost";
  case win::cdShowForm:
    return "cdShowForm";
  }
  return "?";
}

// stat follows symlinks, so the file that finally gets run is the one checked. Example modes: 0750
// passes, 0770 fails on group write, a 0600 file fails the X_OK test, and a directory fails
// S_ISREG.
bool SafeExecutable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
         ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string GetModuleDir() {
  // Asks for the file of whichever module holds GetModuleDir's own code, so the answer is the
  // library's folder, not the host program's.
  const std::string file = win::GetModuleFileName(reinterpret_cast<const void*>(&GetModuleDir));
  const std::size_t slash = file.rfind('/');
  // "/opt/app/libctl.so" gives "/opt/app/"; a name with no slash gives an empty string, which
  // Defaults then skips.
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

TvxWebClientOptions TvxWebClientOptions::Defaults() {
  TvxWebClientOptions options;
  // FindCoreFile takes the first match, so a core next to the library wins over one in the build's
  // folder.
  if (const std::string own = GetModuleDir(); !own.empty())
    options.coreFolders.emplace_back(own);
  if (const std::string recorded = KW_CORE_FOLDER; !recorded.empty())
    options.coreFolders.emplace_back(recorded);
  options.keeper = TvxKeeperSettings::FromEnvironment();
  return options;
}

std::string TvxWebClientMgr::FindCoreFile(const std::vector<std::filesystem::path>& folders) {
  for (const auto& folder : folders) {
    // A relative folder would depend on the working folder.
    if (folder.empty() || !folder.is_absolute())
      continue;
    // For example, folder "/opt/app" gives the candidate "/opt/app/KwBSCore"; an empty list or no
    // passing candidate ends in "".
    const std::filesystem::path candidate = folder / kCoreFileName;
    if (SafeExecutable(candidate))
      return candidate.string();
  }
  return "";
}

TvxWebClientMgr::TvxWebClientMgr(TvxWebClientOptions options) {
  // Allocated first, because its handle is part of the core's command line; its callback runs
  // WndProc on this object.
  msgWnd_ = win::AllocateHWnd([this](win::TMessage& message) { WndProc(message); });
  const std::string core = FindCoreFile(options.coreFolders);
  if (core.empty()) {
    vcl::MessageBox("BS核心文件不存在!", "Vessa增强工具提示", vcl::MB_OK | vcl::MB_ICONWARNING);
    // appHandler_ stays null and coreWnd_ stays 0, so FromOwnCore refuses every READY and each
    // later call finds no core.
    return;
  }
  // A message window numbered 4242 gives the argument "-H4242", which tells the core where to post
  // READY.
  appHandler_ = std::make_unique<TvxAppHandler>(core, std::vector<std::string>{"-H" + std::to_string(msgWnd_)}, "",
                                                kCoreInstanceName, std::move(options.keeper));
  appHandler_->Start();
}

TvxWebClientMgr::~TvxWebClientMgr() {
  // The handler goes first, while the message window it reported still exists; the stored login
  // text is wiped, not just freed.
  appHandler_.reset();
  win::DeallocateHWnd(msgWnd_);
  WipeText(loginText_);
}

void TvxWebClientMgr::Init(const std::string& webHost, unsigned sameHost, unsigned port, unsigned ftpPort,
                           const std::string& urlPostfix) {
  // Built before anything is stored, so a refused argument leaves the old text in place; a later
  // Init replaces it and is what a new core gets.
  initText_ = MakeInitText(webHost, sameHost, port, ftpPort, urlPostfix);
  SendText(win::cdInit, initText_);
}

void TvxWebClientMgr::AddHost(const std::string& host, unsigned port, const std::string& ftpHost, unsigned ftpPort,
                              const std::string& url) {
  // Every call is kept, duplicates included, and replayed in call order to each new core.
  hosts_.push_back(MakeAddHostText(host, port, ftpHost, ftpPort, url));
  SendText(win::cdAddHost, hosts_.back());
}

void TvxWebClientMgr::Login(const std::string& loginCode, const std::string& password, const std::string& accountId) {
  std::string text = MakeLoginText(loginCode, password, accountId);
  // The old text is wiped before the swap; the swap leaves that wiped buffer in the local string,
  // which is dropped on return.
  WipeText(loginText_);
  loginText_.swap(text);
  SendText(win::cdLogin, loginText_);
}

void TvxWebClientMgr::ShowForm(int moduleCode, const std::string& param, int modal, int edit) {
  // Fills formText_ in place, reusing its storage on each call.
  MakeShowFormText(formText_, moduleCode, param, modal, edit);
  // A core that has gone is being replaced: the next one gets the request.
  if (SendText(win::cdShowForm, formText_) == Delivery::NoCore && appHandler_)
    held_.push_back({false, formText_});
}

void TvxWebClientMgr::Logout() {
  // A core started after the logout stays logged out.
  WipeText(loginText_);
  // Held requests go too, so a form or IM request waiting for a new core is not shown after the
  // logout; a logout posted with no core running is not held.
  held_.clear();
  PostToCore(win::WM_CORE_LOGOUT, 0);
}

void TvxWebClientMgr::ShowIM() {
  // Held only while a handler exists, so without a core file nothing piles up.
  if (PostToCore(win::WM_CORE_SHOWIM, 1) == Delivery::NoCore && appHandler_)
    held_.push_back({true, {}});
}

// Not held: an escape reaches only a core that is running now.
void TvxWebClientMgr::OnEscape() { PostToCore(win::WM_CORE_ESCAPE, 0); }

// The layer refuses a window that has gone, so no separate look at the
// window is needed before sending.
TvxWebClientMgr::Delivery TvxWebClientMgr::SendText(win::CopyDataKind kind, const std::string& text) {
  // Stays 0 until OnCoreReady accepts a window, so every text sent before the first READY reports
  // NoCore and is kept only as its caller stores it.
  if (coreWnd_ == 0)
    return Delivery::NoCore;
  // Points at the string's own bytes with no terminating zero counted; the call blocks for up to
  // limit ms while the core handles it.
  win::COPYDATASTRUCT data{0, static_cast<win::DWORD>(text.size()), text.data()};
  win::LRESULT result = 0;
  const win::UINT limit = win::GetCrossProcessTimeout();
  if (win::SendMessageTimeout(coreWnd_, win::WM_COPYDATA, kind, reinterpret_cast<win::LPARAM>(&data), limit,
                              &result))
    return Delivery::Taken;
  // Any other failure, such as a window that has gone, counts as NoCore so that ShowForm holds the
  // request; a timeout is reported separately and is not held.
  if (win::GetLastError() != win::ERROR_TIMEOUT)
    return Delivery::NoCore;
  // What the text holds is never written out: its kind and size only.
  Log(std::string("SendText() - ") + KindName(kind) + " (" + std::to_string(text.size()) +
      " bytes) not taken by the core: no answer within " + std::to_string(limit) + " ms");
  return Delivery::TimedOut;
}

TvxWebClientMgr::Delivery TvxWebClientMgr::PostToCore(win::UINT msg, win::WPARAM wparam) {
  // A zero window and a refused post both mean NoCore, which ShowIM uses to hold its request.
  if (coreWnd_ == 0 || !win::PostMessage(coreWnd_, msg, wparam, 0))
    return Delivery::NoCore;
  return Delivery::Taken;
}

void TvxWebClientMgr::WndProc(win::TMessage& message) {
  // Nothing thrown may leave the window callback, so errors are only logged; only unhandled
  // messages get a Result, from DefWindowProc.
  try {
    switch (message.Msg) {
    case win::WM_CORE_READY:
      OnCoreReady(message.WParam);
      break;
    case win::WM_CORE_ACTIVATE:
      ActivateWindow(message.WParam);
      break;
    default:
      message.Result = win::DefWindowProc(msgWnd_, message.Msg, message.WParam, message.LParam);
    }
  } catch (const std::exception& e) {
    Log(std::string("WndProc() - Exception: ") + e.what());
  } catch (...) {
    Log("WndProc() - Exception: unknown");
  }
}

bool TvxWebClientMgr::FromOwnCore(win::HWND claimed, const char* what) {
  // A missing handler or a core without a process gives 0, which the test below always rejects.
  const win::DWORD core = appHandler_ ? appHandler_->ProcessId() : 0;
  win::DWORD owner = 0;
  if (claimed != 0)
    win::GetWindowThreadProcessId(claimed, &owner);
  // Both the sender and the window it names must be the started core's.
  const win::DWORD sender = win::MessageSenderProcessId();
  // A READY naming the control's own window fails on owner; the core's real window posted by
  // another process fails on sender.
  if (core != 0 && owner == core && sender == core)
    return true;
  Log(std::string(what) + " ignored: window " + std::to_string(claimed) + " of process " + std::to_string(owner) +
      " from process " + std::to_string(sender) + " is not the started core's (process " + std::to_string(core) +
      ")");
  return false;
}

void TvxWebClientMgr::OnCoreReady(win::WPARAM wparam) {
  const auto claimed = static_cast<win::HWND>(wparam);
  if (!FromOwnCore(claimed, "OnCoreReady()"))
    return;
  // Set before the replay, because SendText sends nothing while coreWnd_ is 0.
  coreWnd_ = claimed;
  appHandler_->SetCoreWindow(claimed);
  for (const auto& host : hosts_)
    SendText(win::cdAddHost, host);
  if (!initText_.empty())
    SendText(win::cdInit, initText_);
  if (!loginText_.empty())
    SendText(win::cdLogin, loginText_);
  // Requests made while no core could take them go once, to this core.
  std::vector<Held> held;
  // Swapped out first so held_ is empty during the replay; failed sends here are not held again.
  held.swap(held_);
  for (const auto& request : held) {
    if (request.showIM)
      PostToCore(win::WM_CORE_SHOWIM, 1);
    else
      SendText(win::cdShowForm, request.text);
  }
  // What went, never what it holds.
  Log("OnCoreReady() - core window " + std::to_string(claimed) + ": handed " + std::to_string(hosts_.size()) +
      " cdAddHost" + (initText_.empty() ? "" : ", cdInit") + (loginText_.empty() ? "" : ", cdLogin") + ", " +
      std::to_string(held.size()) + " held request(s)");
}

void TvxWebClientMgr::ActivateWindow(win::WPARAM wparam) {
  const auto hwnd = static_cast<win::HWND>(wparam);
  // IsWindow is checked first so a handle that names no window is refused before its owner is
  // looked up; the outcome of the raise is logged.
  if (win::IsWindow(hwnd) && FromOwnCore(hwnd, "ActivateWindow()"))
    Log("ActivateWindow() - window " + std::to_string(hwnd) +
        (win::BringWindowToTop(hwnd) ? " brought to the top" : " could not be brought to the top"));
}
