#include "platform/win/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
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

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void RunChild(const char* program, char* const* argv, char* const* envp, const char* cwd, int errorFd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &defaults, nullptr);
  sigaction(SIGCHLD, &defaults, nullptr);
  // Every descriptor above 2 closes on exec, whoever opened it and however.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd)
      if (fd != errorFd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  int error = 0;
  if (cwd && ::chdir(cwd) != 0)
    error = errno;
  if (error == 0) {
    ::execve(program, argv, envp);
    error = errno;
  }
  ssize_t ignored = ::write(errorFd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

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
  // Everything the child needs is made before fork.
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
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
    SetLastError(static_cast<DWORD>(errno));
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(errorPipe[0]);
    ::close(errorPipe[1]);
    SetLastError(static_cast<DWORD>(error));
    return false;
  }
  if (pid == 0)
    RunChild(programText.c_str(), argv.data(), env ? envp.data() : environ, cwd.empty() ? nullptr : cwd.c_str(),
             errorPipe[1]);
  ::close(errorPipe[1]);
  auto process = std::make_shared<Process>();
  process->pid = pid;
  // The child is ours and not reaped, so its id cannot have been reused.
  process->pidfd = PidfdOpen(pid);
  int childError = 0;
  ssize_t n;
  do {
    n = ::read(errorPipe[0], &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  ::close(errorPipe[0]);
  if (n == sizeof childError || process->pidfd < 0) {
    int status;
    ::waitpid(pid, &status, 0);
    SetLastError(static_cast<DWORD>(n == sizeof childError ? childError : errno));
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
