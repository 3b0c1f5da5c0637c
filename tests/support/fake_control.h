// A stand-in for the browser control in tests and the demo: a message window
// that starts KwBSCore with "-H<its window>", replays the server texts when
// the core announces itself (cdAddHost for each added server, cdInit, then
// cdLogin), sends window requests, posts logout, instant-message and Esc
// requests, records what the core posts to it, and can end the core.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/types.h"

namespace fakecontrol {

// The runtime folder shared by this process and the cores it starts, so each
// finds the other's windows: XDG_RUNTIME_DIR when it is set, else a private
// folder made once for the process (and set as XDG_RUNTIME_DIR). Call it
// before the process makes its first window.
std::string SharedRuntimeFolder();

struct Texts {
  std::vector<std::string> Hosts;  // cdAddHost texts, in order
  std::string Init;                // cdInit
  std::string Login;               // cdLogin
};

// The five lines of a cdAddHost or cdInit text, and the three of cdLogin.
std::string HostText(const std::string& host, int port, const std::string& ftpHost, int ftpPort,
                     const std::string& url);
std::string InitText(const std::string& host, bool sameHost, int port, int ftpPort, const std::string& postfix);
std::string LoginText(const std::string& user, const std::string& password, const std::string& accBook);

class FakeControl {
public:
  explicit FakeControl(Texts texts);
  ~FakeControl();
  FakeControl(const FakeControl&) = delete;
  FakeControl& operator=(const FakeControl&) = delete;

  win::HWND Window() const { return window_; }

  // Starts the core with the arguments (without "-H..." when withControl is
  // false) and the environment variables added to this process's; its
  // standard error (the debug output) goes to log.
  bool StartCore(const std::string& path, const std::vector<std::string>& env, const std::filesystem::path& log,
                 bool withControl = true);
  pid_t CorePid() const { return pid_; }
  win::HWND CoreWindow() const;
  // The messages the core posted here (1128, 1129), in order.
  std::vector<std::pair<win::UINT, win::WPARAM>> Received() const;

  // WM_COPYDATA to the core's main window, as the control sends it.
  void SendText(win::WPARAM kind, const std::string& text);
  void ShowForm(int code, const std::string& param, bool modal, bool edit);
  bool Post(win::UINT message, win::WPARAM wparam = 0);

  // The core's exit status once it has ended (-1 while it runs or after
  // timeoutMs; 128 + the signal when a signal ended it).
  int WaitExit(int timeoutMs);
  void KillCore();
  // The lines the core has written to its log so far.
  std::vector<std::string> LogLines() const;

private:
  win::LRESULT Procedure(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
  void Replay();

  Texts texts_;
  win::HWND window_ = 0;
  win::HWND core_ = 0;
  pid_t pid_ = -1;
  int exitStatus_ = -1;
  std::filesystem::path log_;
  mutable std::mutex mutex_;
  std::vector<std::pair<win::UINT, win::WPARAM>> received_;
};

} // namespace fakecontrol
