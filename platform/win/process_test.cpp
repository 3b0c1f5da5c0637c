/*
 * Tests for starting, watching and ending child processes. SetUp gives each test a private
 * temporary folder and TearDown removes it. Most tests start the helper, KW_WIN_PEER, which writes
 * what it saw into a file in that folder as NUL-separated parts, and ReadParts reads them back.
 * Run does the usual sequence for one child: start it, wait up to 10 s, read the exit code, then
 * close the handle.
 */
#include "platform/win/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include <sstream>

#include "platform/win/window.h"

namespace win {
namespace {

// Splits the file at each NUL byte. Text after the last NUL is dropped, so only NUL-terminated
// parts count.
std::vector<std::string> ReadParts(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::vector<std::string> parts;
  std::string part;
  for (char c : all.str()) {
    if (c == '\0') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

class WinProcess : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the trailing six X's in place, so pattern ends up holding the new folder's
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / "kw-win-proc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs the helper to its end and gives its exit code.
  DWORD Run(const std::vector<std::string>& args, const std::optional<std::vector<std::string>>& env = std::nullopt,
            const std::string& cwd = "") {
    PROCESS_INFORMATION info;
    EXPECT_TRUE(CreateProcess(KW_WIN_PEER, args, env, cwd, info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    // A code no test expects, so a GetExitCodeProcess that writes nothing shows up as a mismatch
    // in the caller.
    DWORD code = 12345;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    return code;
  }

  std::filesystem::path folder_;
};

TEST_F(WinProcess, ArgumentsArriveUnsplitWithBlanksAndQuotes) {
  // Each argument has something a shell or a command-line splitter would change: blanks, quotes,
  // an empty string, a backslash, a tab, non-ASCII text, a variable and a wildcard.
  const std::vector<std::string> args = {"two words",  "\"quoted\"", "it's",   "",         "back\\slash",
                                         "tab\there", "-H123 -N x", "中文 参数", "$HOME", "*"};
  std::vector<std::string> command = {"args", (folder_ / "out").string()};
  command.insert(command.end(), args.begin(), args.end());
  ASSERT_EQ(Run(command), 0u);
  auto parts = ReadParts(folder_ / "out");
  // Two parts follow the arguments; resize keeps only the arguments for the comparison.
  ASSERT_EQ(parts.size(), args.size() + 2);
  parts.resize(args.size());
  EXPECT_EQ(parts, args);
}

TEST_F(WinProcess, EnvironmentAndWorkingFolderAreTheGivenOnes) {
  ASSERT_EQ(Run({"args", (folder_ / "out").string()}, std::vector<std::string>{"KW_PROBE=given value"},
                folder_.string()),
            0u);
  const auto parts = ReadParts(folder_ / "out");
  ASSERT_EQ(parts.size(), 2u);
  // The child's folder is compared with the canonical path, with symlinks resolved.
  EXPECT_EQ(std::filesystem::path(parts[0]), std::filesystem::canonical(folder_));
  EXPECT_EQ(parts[1], "given value");
}

TEST_F(WinProcess, ChildInheritsOnlyTheStandardDescriptors) {
  // A descriptor opened without O_CLOEXEC, as careless code would.
  const int leaky = ::open("/dev/null", O_RDONLY);
  // At 3 or above, it is outside the standard three, so a listing of only 0, 1 and 2 shows the
  // spawn closed it.
  ASSERT_GE(leaky, 3);
  ASSERT_EQ(Run({"fds", (folder_ / "out").string()}), 0u);
  ::close(leaky);
  EXPECT_EQ(ReadParts(folder_ / "out"), (std::vector<std::string>{"0", "1", "2"}));
}

// The child starts clean whatever this process does with its signals: none
// blocked, and SIGPIPE and SIGCHLD at their defaults (a program that finds
// SIGPIPE ignored would go on writing into a closed pipe).
TEST_F(WinProcess, ChildStartsWithNoSignalBlockedAndPipeAndChildSignalsAtTheirDefaults) {
  // SIGUSR1 is blocked and SIGPIPE and SIGCHLD are ignored only for the spawn. All three are
  // restored before ASSERT_TRUE(started), so a failure cannot leave them changed.
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
  struct sigaction ignore {}, previousPipe {}, previousChild {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previousPipe);
  ::sigaction(SIGCHLD, &ignore, &previousChild);
  const std::string out = (folder_ / "out").string();
  PROCESS_INFORMATION info;
  // exec keeps the same process, so grep reads the masks the spawned process started with.
  const bool started = CreateProcess(
      "/bin/sh", {"-c", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status > '" + out + "'"}, std::nullopt, "", info);
  ::sigaction(SIGCHLD, &previousChild, nullptr);
  ::sigaction(SIGPIPE, &previousPipe, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  ASSERT_TRUE(started);
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(info.hProcess);
  std::ifstream in(out);
  std::map<std::string, unsigned long long> masks;
  for (std::string name, hex; in >> name >> hex;)
    masks[name] = std::stoull(hex, nullptr, 16);
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks["SigBlk:"], 0u);
  // Bit n-1 of these masks stands for signal n; for example, SIGPIPE (13) is bit 12.
  const auto bit = [](int signal) { return 1ull << (signal - 1); };
  EXPECT_EQ(masks["SigIgn:"] & (bit(SIGPIPE) | bit(SIGCHLD)), 0u);
}

TEST_F(WinProcess, ExitCodeIsStillActiveWhileRunningThenTheProgramsOwn) {
  EXPECT_EQ(Run({"exit", "7"}), 7u);
  EXPECT_EQ(Run({"exit", "0"}), 0u);
  PROCESS_INFORMATION info;
  ASSERT_TRUE(CreateProcess(KW_WIN_PEER, {"sleep"}, std::nullopt, "", info));
  EXPECT_GT(info.dwProcessId, 0u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // The sleeping helper is still running after 50 ms, so the wait times out.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 50), WAIT_TIMEOUT);
  ASSERT_TRUE(TerminateProcess(info.hProcess, 3));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // This is 3, not 128 plus the signal number, because the code passed to TerminateProcess is
  // recorded before the kill.
  EXPECT_EQ(code, 3u);
  // A process already reaped as ended is refused with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(TerminateProcess(info.hProcess, 4));
  EXPECT_TRUE(CloseHandle(info.hProcess));
  // The first close removed the handle from the table, so a second close and a wait both fail.
  EXPECT_FALSE(CloseHandle(info.hProcess));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_FAILED);
}

TEST_F(WinProcess, AMissingProgramIsReported) {
  PROCESS_INFORMATION info;
  // A path containing '/' is only made absolute, never searched for, so Resolve reports ENOENT.
  EXPECT_FALSE(CreateProcess((folder_ / "no-such-program").string(), {}, std::nullopt, "", info));
  EXPECT_EQ(GetLastError(), DWORD(ENOENT));
  EXPECT_EQ(info.hProcess, 0);
  // With no '/', the working folder and then each PATH entry are searched.
  EXPECT_FALSE(CreateProcess("kw-no-such-program-anywhere", {}, std::nullopt, "", info));
  // The program exists but the working folder does not: posix_spawn's chdir step fails and its
  // errno comes back.
  EXPECT_FALSE(CreateProcess(KW_WIN_PEER, {"exit", "0"}, std::nullopt, (folder_ / "missing").string(), info));
  EXPECT_EQ(GetLastError(), DWORD(ENOENT));
}

} // namespace
} // namespace win
