// A server that vanishes without a word (every packet lost) is found by the
// main connection's keep-alive and TCP_USER_TIMEOUT: the connection counts as
// closed within 40 s and the core connects anew. Runs in a network namespace
// of its own (unshare -n), where the loopback device can lose packets
// (tc netem, or a queue that holds no packet); skipped without the right to make one.
#include <QTest>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "core/client/client_test_support.h"
#include "platform/base/debug_output.h"
#include "platform/base/test_folder.h"
#include "platform/vcl/forms.h"

extern char** environ;

namespace {

int Spawn(std::vector<std::string> args, char** env = environ) {
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), env) != 0)
    return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr const char* kInner = "KW_BLACKHOLE_INNER";

TEST(CoreBlackhole, AVanishedServerIsFoundWithin40Seconds) {
  if (std::getenv(kInner))
    GTEST_SKIP() << "the inner run";
  if (::geteuid() != 0 || Spawn({"unshare", "-n", "true"}) != 0 || Spawn({"tc", "-V"}) != 0)
    GTEST_SKIP() << "no right to make a network namespace (CAP_NET_ADMIN), or no unshare/tc";
  ::setenv(kInner, "1", 1);
  const int status = Spawn({"unshare", "-n", KW_SELF, "--gtest_filter=CoreBlackholeInner.*"});
  ::unsetenv(kInner);
  EXPECT_EQ(status, 0);
}

TEST(CoreBlackholeInner, LossFoundByKeepAlive) {
  if (!std::getenv(kInner))
    GTEST_SKIP() << "runs inside its own network namespace only";
  ASSERT_EQ(Spawn({"ip", "link", "set", "lo", "up"}), 0);
  using clienttest::ScriptedServer;
  ScriptedServer server([](int, const TXmlStream& request, TXmlStream& reply) -> ScriptedServer::Action {
    if (request.Operate == "500101" || request.Operate == "300303" || request.Operate == "300417") {
      reply.SetValue("status", "s");
      return {true, false};
    }
    return {};
  });
  sys::testing_support::TestFolder folder;
  sys::ScopedDebugCapture quiet;
  vcl::EnsureApplication();
  clienttest::HostedClient client(folder.path());
  TvxClientMgr* mgr = &client.Mgr();
  client.Connect("127.0.0.1", server.Port());
  ASSERT_TRUE(QTest::qWaitFor([&] { return mgr->IsLoggedIn(); }, 10000));

  // Every packet lost: netem where the kernel has it, else a queue that holds none.
  ASSERT_TRUE(Spawn({"tc", "qdisc", "add", "dev", "lo", "root", "netem", "loss", "100%"}) == 0 ||
              Spawn({"tc", "qdisc", "add", "dev", "lo", "root", "pfifo", "limit", "0"}) == 0);
  const auto lost = std::chrono::steady_clock::now();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !mgr->IsConnected(); }, 45000));
  const auto found = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - lost);
  EXPECT_LE(found.count(), 40) << "the vanished server was found after " << found.count() << " s";
  Spawn({"tc", "qdisc", "del", "dev", "lo", "root"});
}

} // namespace
