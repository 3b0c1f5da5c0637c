// Child processes: started from an argument vector (never through a shell),
// watched and ended through a process handle (a pidfd).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace win {

// A process handle; 0 is none. Close it with CloseHandle.
using HANDLE = std::intptr_t;

inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

struct PROCESS_INFORMATION {
  HANDLE hProcess = 0;
  HANDLE hThread = 0;  // none on this system
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;
};

// Starts path with the arguments args (each one reaches the child as it
// stands: blanks and quotes included). A path without '/' is looked for in
// the working folder, then along PATH. env, when given, is the whole
// environment of the child ("NAME=value" each); cwd, when not empty, its
// working folder. The child inherits no descriptor but 0, 1 and 2. False
// when the program cannot be started (GetLastError: the errno value).
bool CreateProcess(const std::string& path, const std::vector<std::string>& args,
                   const std::optional<std::vector<std::string>>& env, const std::string& cwd,
                   PROCESS_INFORMATION& info);

// STILL_ACTIVE while the process runs; afterwards its exit status, or, when
// a signal ended it, the code given to TerminateProcess (128 + the signal's
// number when it was not ended that way).
bool GetExitCodeProcess(HANDLE process, DWORD* exitCode);
// WAIT_OBJECT_0 once the process has ended, WAIT_TIMEOUT after timeoutMs
// (INFINITE: no limit), WAIT_FAILED for a bad handle.
DWORD WaitForSingleObject(HANDLE process, DWORD timeoutMs);
// Kills the process; its exit code becomes exitCode.
bool TerminateProcess(HANDLE process, UINT exitCode);
bool CloseHandle(HANDLE handle);

DWORD GetCurrentProcessId();

} // namespace win
