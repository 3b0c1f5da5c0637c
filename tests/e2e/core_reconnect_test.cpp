// The communication window's managers hosted in this process run real remote
// queries against the dev server while it misbehaves: every query is answered
// once with its own result or fails with the disconnect text, and the
// server's record shows no query run twice, after its waiter failed, or
// before the re-login on its connection.
#include <QDateTime>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/client/client_test_support.h"
#include "core/runtime/client_query.h"
#include "core/runtime/net_packet.h"
#include "platform/base/debug_output.h"
#include "platform/vcl/forms.h"
#include "tests/e2e/devserver_fixture.h"

namespace {

struct Outcome {
  std::string ClientId;
  bool Answered = false;
  std::string Error;
};

class CoreReconnectTest : public devtest::DevServerTest, public ::testing::WithParamInterface<const char*> {
protected:
  void SetUp() override {
    DevServerTest::SetUp();
    vcl::EnsureApplication();
    vcl::SetMessageBoxHandler([](const vcl::MessageBoxRequest&) { return vcl::IDOK; });
    StartServer();
    hosted_ = std::make_unique<clienttest::HostedClient>(folder_);
    mgr_ = &hosted_->Mgr();
    ClientSocket->FirstBackoff = 20;
    hosted_->Connect(server_->Host(), server_->Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return mgr_->IsLoggedIn(); }, 20000));
  }
  void TearDown() override {
    hosted_.reset();
    vcl::SetMessageBoxHandler(nullptr);
    DevServerTest::TearDown();
  }

  sys::ScopedDebugCapture quiet_;
  std::unique_ptr<clienttest::HostedClient> hosted_;
  TvxClientMgr* mgr_ = nullptr;
};

// Each fault, as the rules the server takes.
std::vector<QJsonObject> Rules(const std::string& fault) {
  if (fault == "reset")
    return {{{"kind", "reset"}, {"op", "103101"}, {"count", 8}}};
  if (fault == "close-after")
    return {{{"kind", "close-after"}, {"op", "103101"}, {"count", 8}}};
  if (fault == "half-close")
    return {{{"kind", "half-close"}, {"op", "103101"}, {"count", 8}}};
  if (fault == "drop-reply")
    return {{{"kind", "drop-reply"}, {"op", "103101"}, {"count", 4}}};
  if (fault == "split")
    return {{{"kind", "split"}, {"piece", 0}, {"count", 400}}};
  if (fault == "coalesce")
    return {{{"kind", "coalesce"}, {"messages", 3}, {"delay", 5}, {"count", 400}}};
  return {{{"kind", "stray"}, {"text", "<vxerp_ms garbage"}, {"count", 400}}};
}

TEST_P(CoreReconnectTest, EveryQueryIsAnsweredOnceOrFailsWithTheDisconnectText) {
  const std::string fault = GetParam();
  constexpr int kQueries = 2000;
  for (QJsonObject rule : Rules(fault)) {
    rule.insert("cmd", "fault");
    ASSERT_TRUE(server_->Admin(rule).value("ok").toBool());
  }
  // A reply that never comes ends with the connection: a query that waits
  // long has its connection reset. The reset is asked again while the query
  // still waits, since one asked while the core was between connections may
  // strike nothing, and the query written after the re-login may lose its
  // reply too.
  qint64 started = 0;
  qint64 lastAsk = 0;
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (started && now - started > 400 && now - lastAsk > 1000) {
      lastAsk = now;
      server_->Admin({{"cmd", "fault"}, {"kind", "reset"}, {"now", true}, {"count", 1}});
    }
  });
  watchdog.start(50);
  std::vector<Outcome> outcomes;
  for (int i = 0; i < kQueries; ++i) {
    TvxClientQuery query(mgr_->CommWnd());
    query.SQL().Add("select " + std::to_string(i) + " as n");
    Outcome outcome;
    outcome.ClientId = std::to_string(query.ReplyWindow()) + ",0";
    started = QDateTime::currentMSecsSinceEpoch();
    lastAsk = 0;
    try {
      query.Open(false, 20);
      outcome.Answered = query.RecordCount() == 1 && query.FieldByName("n") &&
                         query.FieldByName("n")->AsString() == std::to_string(i);
      EXPECT_TRUE(outcome.Answered) << "query " << i << " got another result";
    } catch (const std::exception& e) {
      outcome.Error = e.what();
    }
    started = 0;
    outcomes.push_back(outcome);
  }
  watchdog.stop();
  int failed = 0;
  for (const Outcome& o : outcomes)
    if (!o.Answered) {
      ++failed;
      EXPECT_EQ(o.Error, TvxClientMgr::kDisconnectedText) << o.ClientId;
    }
  // A reset or a lost reply always fails the query in flight; a close after
  // a reply may come before the next query is written, which then waits for
  // the re-login and is answered.
  if (fault == "reset" || fault == "drop-reply") {
    EXPECT_GT(failed, 0) << "the fault never struck";
  }
  QTest::qWait(300);

  // The record: per connection, nothing before its login's reply; no query
  // twice; a failed query only on the connection that was lost under it,
  // never on one that a later query used.
  std::map<qint64, bool> loggedIn;
  std::map<std::string, int> seen;
  std::map<std::string, qint64> connectionOf;
  for (const QJsonObject& line : server_->Record()) {
    const std::string op = line.value("op").toString().toStdString();
    const qint64 conn = line.value("conn").toInteger();
    const std::string dir = line.value("dir").toString().toStdString();
    if (dir == "out" && (op == "300304" || op == "300418"))
      loggedIn[conn] = true;
    if (dir == "in" && op == "103101") {
      const std::string id = line.value("clientid").toString().toStdString();
      EXPECT_TRUE(loggedIn[conn]) << id << " before the login on connection " << conn;
      ++seen[id];
      connectionOf[id] = conn;
    }
  }
  if (fault == "reset" || fault == "close-after" || fault == "half-close" || fault == "drop-reply") {
    EXPECT_GT(loggedIn.size(), 1u) << "the connection never dropped";
  }
  for (size_t k = 0; k < outcomes.size(); ++k) {
    const Outcome& o = outcomes[k];
    EXPECT_LE(seen[o.ClientId], 1) << o.ClientId << " ran twice";
    if (o.Answered) {
      EXPECT_EQ(seen[o.ClientId], 1) << o.ClientId;
      continue;
    }
    if (!seen[o.ClientId])
      continue;
    for (size_t j = k + 1; j < outcomes.size(); ++j)
      if (outcomes[j].Answered) {
        EXPECT_LT(connectionOf[o.ClientId], connectionOf[outcomes[j].ClientId])
            << o.ClientId << " ran after its waiter failed";
        break;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, CoreReconnectTest,
                         ::testing::Values("reset", "close-after", "half-close", "drop-reply", "split", "coalesce",
                                           "stray"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

} // namespace
