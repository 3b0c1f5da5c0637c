/*
 * Implements the test control as a message window: its procedure records the core's ready and
 * activate messages, and on ready it remembers the core's window and replays the configured texts
 * to it as WM_COPYDATA. The core runs as a spawned child whose standard error goes to a log file.
 * WaitExit polls for the child's exit and keeps answering sent messages, and the destructor kills
 * the child. core_ and received_ are only touched under mutex_, because both the procedure and the
 * test's accessors read them.
 */
#include "tests/support/fake_control.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/base/environment.h"
#include "platform/win/messages.h"
#include "platform/win/remote.h"
#include "platform/win/window.h"

extern char** environ;

namespace fakecontrol {

// Lines are joined with CRLF and there is no trailing separator: HostText("a", 1, "b", 2, "u")
// gives "a\r\n1\r\nb\r\n2\r\nu".
std::string HostText(const std::string& host, int port, const std::string& ftpHost, int ftpPort,
                     const std::string& url) {
  return host + "\r\n" + std::to_string(port) + "\r\n" + ftpHost + "\r\n" + std::to_string(ftpPort) + "\r\n" + url;
}

// sameHost becomes the second line as "1" or "0".
std::string InitText(const std::string& host, bool sameHost, int port, int ftpPort, const std::string& postfix) {
  return host + "\r\n" + (sameHost ? "1" : "0") + "\r\n" + std::to_string(port) + "\r\n" + std::to_string(ftpPort) +
         "\r\n" + postfix;
}

std::string LoginText(const std::string& user, const std::string& password, const std::string& accBook) {
  return user + "\r\n" + password + "\r\n" + accBook;
}

// The procedure captures this, so the object must stay where it is, which is why copying is
// deleted.
FakeControl::FakeControl(Texts texts) : texts_(std::move(texts)) {
  window_ = win::CreateMessageWindow("KwFakeControl", "", [this](win::HWND, win::UINT m, win::WPARAM w, win::LPARAM l) {
    return Procedure(m, w, l);
  });
}

// The core is ended first, and WaitExit keeps answering its sent messages while the window still
// exists.
FakeControl::~FakeControl() {
  KillCore();
  win::DestroyWindow(window_);
}

// Only the core's ready and activate messages are handled here; every other message goes to the
// default procedure.
win::LRESULT FakeControl::Procedure(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  if (msg == win::WM_CORE_READY || msg == win::WM_CORE_ACTIVATE) {
    {
      // The lock is released before Replay, because Replay reaches CoreWindow, which locks the
      // same non-recursive mutex and would deadlock if it were still held.
      std::lock_guard lock(mutex_);
      received_.push_back({msg, wparam});
      if (msg == win::WM_CORE_READY)
        core_ = wparam;
    }
    // Each ready message replays all texts, so a core that announces itself twice receives them
    // twice.
    if (msg == win::WM_CORE_READY)
      Replay();
    return 0;
  }
  return win::DefWindowProc(window_, msg, wparam, lparam);
}

// The static initializer runs once per process. An empty or relative XDG_RUNTIME_DIR is replaced
// by a made 0700 folder, and both the C environment (which StartCore copies into children) and
// sys's view of it are set before win::RuntimeFolder is called.
std::string SharedRuntimeFolder() {
  static const std::string folder = [] {
    std::string xdg = sys::GetEnvText("XDG_RUNTIME_DIR");
    if (xdg.empty() || xdg.front() != '/') {
      const std::filesystem::path made =
          std::filesystem::temp_directory_path() / ("kw_run_" + std::to_string(::getpid()));
      std::filesystem::create_directories(made);
      std::filesystem::permissions(made, std::filesystem::perms::owner_all);
      xdg = made.string();
      ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
      sys::SetEnvText("XDG_RUNTIME_DIR", xdg);
    }
    win::RuntimeFolder();
    return xdg;
  }();
  return folder;
}

// Every host text is sent first, then Init, then Login; an empty Init or Login is skipped.
void FakeControl::Replay() {
  for (const std::string& host : texts_.Hosts)
    SendText(win::cdAddHost, host);
  if (!texts_.Init.empty())
    SendText(win::cdInit, texts_.Init);
  if (!texts_.Login.empty())
    SendText(win::cdLogin, texts_.Login);
}

win::HWND FakeControl::CoreWindow() const {
  std::lock_guard lock(mutex_);
  return core_;
}

std::vector<std::pair<win::UINT, win::WPARAM>> FakeControl::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// Does nothing before the core has announced itself or after its window is gone. The data points
// into text, so it must only be read while this call runs. The kind travels as wparam.
void FakeControl::SendText(win::WPARAM kind, const std::string& text) {
  const win::HWND core = CoreWindow();
  if (core == 0 || !win::IsWindow(core))
    return;
  win::COPYDATASTRUCT data{0, static_cast<win::DWORD>(text.size()), text.data()};
  win::SendMessage(core, win::WM_COPYDATA, kind, reinterpret_cast<win::LPARAM>(&data));
}

// Sends four CRLF lines: the code, param, the modal flag and the edit flag.
void FakeControl::ShowForm(int code, const std::string& param, bool modal, bool edit) {
  SendText(win::cdShowForm,
           std::to_string(code) + "\r\n" + param + "\r\n" + (modal ? "1" : "0") + "\r\n" + (edit ? "1" : "0"));
}

// Returns false when there is no live core window or posting fails.
bool FakeControl::Post(win::UINT message, win::WPARAM wparam) {
  const win::HWND core = CoreWindow();
  return core != 0 && win::IsWindow(core) && win::PostMessage(core, message, wparam, 0);
}

bool FakeControl::StartCore(const std::string& path, const std::vector<std::string>& env,
                            const std::filesystem::path& log, bool withControl) {
  log_ = log;
  std::vector<std::string> args{path};
  // The child is given this window's handle as a number after "-H".
  if (withControl)
    args.push_back("-H" + std::to_string(window_));
  args.push_back("-NKwBSCore.exe");
  args.push_back("-C");
  std::vector<std::string> environment;
  // An env entry replaces the inherited entry with the same key. Keys are compared up to and
  // including '=', so "PATH=" does not match "PATHX=". An item without '=' compares as empty and
  // replaces nothing that has a key.
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& mine : env)
      replaced |= entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
    if (!replaced)
      environment.push_back(entry);
  }
  // The given entries are appended after the inherited ones that remain.
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  // argv and envp point into args and environment, which outlive the posix_spawn call.
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : environment)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  // The log is truncated and created 0600; if it cannot be opened, the child keeps this process's
  // standard error.
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (fd >= 0)
    ::close(fd);
  // A failed start leaves pid_ at -1, so WaitExit and KillCore do nothing.
  if (rc != 0)
    pid_ = -1;
  return rc == 0;
}

int FakeControl::WaitExit(int timeoutMs) {
  // With no running child, this returns the last recorded status, or -1 if the core never ended.
  if (pid_ <= 0)
    return exitStatus_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // For example, SIGKILL (signal 9) gives 137.
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid_ = -1;
      return exitStatus_;
    }
    // On timeout pid_ is kept, so a later call can still reap the child.
    if (std::chrono::steady_clock::now() > deadline)
      return -1;
    // Messages the core sends meanwhile are answered while this waits.
    win::HandleSentMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void FakeControl::KillCore() {
  if (pid_ <= 0)
    return;
  ::kill(pid_, SIGKILL);
  WaitExit(10000);
}

std::vector<std::string> FakeControl::LogLines() const {
  std::vector<std::string> lines;
  // The whole file is re-read on each call; the result is empty when the log cannot be opened.
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

} // namespace fakecontrol
