#include "platform/win/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/environment.h"
#include "platform/win/process_watch.h"
#include "platform/win/window.h"

extern char** environ;

namespace win {
namespace {

constexpr idtype_t kPidFd = static_cast<idtype_t>(3);  // P_PIDFD

// Straight system calls: this C library's header lacks C linkage for them.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }
int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

struct Process {
  pid_t pid = 0;
  int pidfd = -1;
  std::mutex mutex;
  bool ended = false;
  DWORD exitCode = 0;
  std::optional<UINT> terminateCode;

  ~Process() {
    if (pidfd >= 0)
      ::close(pidfd);
  }

  // Reaps the process when it has ended; true once it has.
  bool Reap(bool block) {
    std::lock_guard lock(mutex);
    if (ended)
      return true;
    siginfo_t info{};
    const int flags = WEXITED | (block ? 0 : WNOHANG);
    int rc;
    do {
      rc = ::waitid(kPidFd, static_cast<id_t>(pidfd), &info, flags);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
      // Reaped elsewhere (SIGCHLD ignored): ended, status unknown.
      if (errno == ECHILD) {
        ended = true;
        exitCode = terminateCode.value_or(0);
      }
      return ended;
    }
    if (info.si_pid == 0)
      return false;
    ended = true;
    if (info.si_code == CLD_EXITED)
      exitCode = static_cast<DWORD>(info.si_status);
    else
      exitCode = terminateCode ? *terminateCode : 128u + static_cast<DWORD>(info.si_status);
    return true;
  }
};

std::mutex tableMutex;
std::map<HANDLE, std::shared_ptr<Process>> table;
// Closed handles of processes still running: reaped later, so that no
// child stays a zombie for the life of this process.
std::vector<std::shared_ptr<Process>> orphans;
HANDLE nextHandle = 1;

std::shared_ptr<Process> Lookup(HANDLE handle) {
  std::lock_guard lock(tableMutex);
  std::erase_if(orphans, [](const std::shared_ptr<Process>& p) { return p->Reap(false); });
  const auto found = table.find(handle);
  return found == table.end() ? nullptr : found->second;
}

bool Executable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program as the child will run it: an absolute path, so that a working
// folder given for the child does not change which program starts.
std::optional<std::filesystem::path> Resolve(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty())
    return std::nullopt;
  if (path.find('/') != std::string::npos)
    return fs::absolute(path, ec);
  const fs::path local = fs::absolute(path, ec);
  if (!ec && Executable(local))
    return local;
  const std::string search = sys::GetEnvText("PATH");
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos)
      end = search.size();
    const std::string folder = search.substr(start, end - start);
    if (!folder.empty()) {
      const fs::path candidate = fs::path(folder) / path;
      if (Executable(candidate))
        return fs::absolute(candidate, ec);
    }
    start = end + 1;
  }
  return std::nullopt;
}

// What the child is started with: no signal blocked, SIGPIPE and SIGCHLD
// at their defaults (this process may ignore them), and no descriptor but
// 0, 1 and 2, whoever opened the others and however.
class SpawnSetup {
public:
  explicit SpawnSetup(const std::string& cwd) {
    ::posix_spawnattr_init(&attributes_);
    ::posix_spawn_file_actions_init(&actions_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (!cwd.empty())
      ::posix_spawn_file_actions_addchdir_np(&actions_, cwd.c_str());
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

} // namespace

bool CreateProcess(const std::string& path, const std::vector<std::string>& args,
                   const std::optional<std::vector<std::string>>& env, const std::string& cwd,
                   PROCESS_INFORMATION& info) {
  info = PROCESS_INFORMATION{};
  const auto program = Resolve(path);
  if (!program) {
    SetLastError(ENOENT);
    return false;
  }
  const std::string programText = program->string();
  // Everything the child needs is made before it starts.
  std::vector<std::string> argvText;
  argvText.reserve(args.size() + 1);
  argvText.push_back(path);
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argvText)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  std::vector<char*> envp;
  if (env) {
    envText = *env;
    for (auto& entry : envText)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  // The child shares this process's memory until it runs the program
  // (posix_spawn): nothing is copied for it, however large this process is,
  // and a program that cannot be run is reported here, with its errno value.
  pid_t pid = 0;
  const SpawnSetup setup(cwd);
  const int error = ::posix_spawn(&pid, programText.c_str(), setup.actions(), setup.attributes(), argv.data(),
                                  env ? envp.data() : environ);
  if (error != 0) {
    SetLastError(static_cast<DWORD>(error));
    return false;
  }
  auto process = std::make_shared<Process>();
  process->pid = pid;
  // The child is ours and not reaped, so its id cannot have been reused.
  process->pidfd = PidfdOpen(pid);
  if (process->pidfd < 0) {
    // A process that cannot be watched is not left running.
    const int openError = errno;
    ::kill(pid, SIGKILL);
    int status;
    ::waitpid(pid, &status, 0);
    SetLastError(static_cast<DWORD>(openError));
    return false;
  }
  std::lock_guard lock(tableMutex);
  const HANDLE handle = nextHandle++;
  table[handle] = process;
  info.hProcess = handle;
  info.dwProcessId = static_cast<DWORD>(pid);
  info.dwThreadId = static_cast<DWORD>(pid);
  return true;
}

bool GetExitCodeProcess(HANDLE handle, DWORD* exitCode) {
  const auto process = Lookup(handle);
  if (!process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const bool ended = process->Reap(false);
  std::lock_guard lock(process->mutex);
  *exitCode = ended ? process->exitCode : STILL_ACTIVE;
  return true;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
  const auto process = Lookup(handle);
  if (!process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (process->Reap(false))
    return WAIT_OBJECT_0;
  // The pidfd turns readable when the process ends.
  pollfd ended{process->pidfd, POLLIN, 0};
  const int wait = timeoutMs == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeoutMs, 0x7FFFFFFF));
  int rc;
  do {
    rc = ::poll(&ended, 1, wait);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0)
    return WAIT_TIMEOUT;
  if (rc < 0)
    return WAIT_FAILED;
  process->Reap(true);
  return WAIT_OBJECT_0;
}

bool TerminateProcess(HANDLE handle, UINT exitCode) {
  const auto process = Lookup(handle);
  if (!process || process->Reap(false)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  {
    std::lock_guard lock(process->mutex);
    process->terminateCode = exitCode;
  }
  if (PidfdSendSignal(process->pidfd, SIGKILL) != 0) {
    SetLastError(static_cast<DWORD>(errno));
    return false;
  }
  return true;
}

bool CloseHandle(HANDLE handle) {
  std::lock_guard lock(tableMutex);
  const auto found = table.find(handle);
  if (found == table.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!found->second->Reap(false))
    orphans.push_back(found->second);
  table.erase(found);
  return true;
}

int detail::DuplicateProcessFd(HANDLE handle) {
  const auto process = Lookup(handle);
  return process ? ::fcntl(process->pidfd, F_DUPFD_CLOEXEC, 0) : -1;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

} // namespace win
