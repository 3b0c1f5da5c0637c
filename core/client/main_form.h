// The core's hidden main window: it builds the process-wide managers in their
// order, prepares the per-user and per-instance work folders, announces the
// core to the browser control (WM_CORE_READY) and serves the control's
// messages: the WM_COPYDATA texts (server settings, credentials, added
// servers, window requests), logout, instant messages, Esc, and the queue of
// module windows to open.
//
// Only the control's process may drive it: WM_COPYDATA, 1125, 1130 and
// WM_CLOSE count only when they come from the process that owns the control's
// window, 1127 and 1128 only from this process, 1126 from either.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/client/control_texts.h"
#include "core/client/managers.h"
#include "platform/base/string_list.h"
#include "platform/win/timer.h"
#include "platform/win/types.h"

class QObject;
class TLogInfoStore;
class TvxHostMgr;
class TvxClientMgr;
class TvxClientThreadPool;
class TvxNetPacketAllocator;

class TfrmMain {
public:
  struct CommandLine {
    win::HWND ControlWnd = 0;
    bool Hidden = false;
  };
  struct Settings {
    unsigned CloseTimerMs = 30000;
  };

  // The switches: an argument's first two characters, upper-cased, name it,
  // the rest is its value; "-H<decimal>" the control's window (0 when not a
  // number), "-N" hidden; everything else is ignored.
  static CommandLine ParseCommandLine(const std::vector<std::string>& args);

  // Raises sys::Exception when a work folder cannot be made.
  TfrmMain(const std::vector<std::string>& args, Settings settings);
  ~TfrmMain();
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  win::HWND Handle() const { return handle_; }
  win::HWND ControlWnd() const { return controlWnd_; }
  const std::filesystem::path& RootDir() const { return rootDir_; }
  const std::filesystem::path& WorkDir() const { return workDir_; }
  bool InitReceived() const { return initReceived_; }
  bool LoginReceived() const { return loginReceived_; }
  const TvxShowQueue& ShowQueue() const { return showQueue_; }
  TvxClientThreadPool& LogicPool() { return *logicPool_; }
  TvxNetPacketAllocator& Packets() { return *packets_; }

  // Called when the core is to end (close timer, WM_CLOSE): the application's
  // loop is asked to quit, so the normal shutdown runs.
  std::function<void()> OnQuit;
  // Ends the core (close timer, WM_CLOSE, a terminate signal): marks it
  // closing, so that every wait nested in the loop (remote queries, the wait
  // box) ends and the loop can unwind, then calls OnQuit.
  void Quit(const char* why);
  bool Closing() const { return closing_; }

  // Deletes the work folders of instances whose main window is gone: every
  // subfolder of root except this instance's, "csUpdate", the window-message
  // folder, and those named by a live window. Links are removed as links,
  // never followed; files lying in root are not touched.
  static void CleanWorkDirectories(const std::filesystem::path& root, win::HWND self);

  void PostActivate(win::HWND window);

private:
  win::LRESULT WndProc(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
  bool FromControl() const;
  void WMCopyData(win::WPARAM kind, const win::COPYDATASTRUCT* data);
  void ApplyServerSettings();
  void ApplyCredentials();
  void AddServer();
  void QueueShowForm();
  void WMCoreLogout();
  void WMCoreShowIM(win::WPARAM forced);
  void WMCoreOpenNext(win::WPARAM includeWaiting);
  void WMCoreReady();
  void WMCoreEscape();
  void ClearShowQueue();
  void CloseTimerTimer();

  win::HWND handle_ = 0;
  win::HWND controlWnd_ = 0;
  std::filesystem::path rootDir_;
  std::filesystem::path workDir_;
  sys::TStringList copyDataLines_;
  bool initReceived_ = false;
  bool loginReceived_ = false;
  TvxShowQueue showQueue_;
  std::unique_ptr<TLogInfoStore> logInfo_;
  std::unique_ptr<TvxHostMgr> hostMgr_;
  std::unique_ptr<TvxModuleMgr> moduleMgr_;
  std::unique_ptr<TvxClientFormMgr> formMgr_;
  std::unique_ptr<TvxNetPacketAllocator> packets_;
  std::unique_ptr<TvxClientThreadPool> logicPool_;
  std::unique_ptr<TvxClientMgr> clientMgr_;
  std::unique_ptr<TfrmMsgHint> msgHint_;
  std::unique_ptr<TvxFileMgr> fileMgr_;
  std::unique_ptr<QObject> escapeFilter_;
  win::TTimer closeTimer_;
  bool closing_ = false;
  std::function<bool()> previousTerminated_;
};
