// Who hears of a new delivery: every connection its recipient is logged in on
// now, whatever happened to the others.
#include <gtest/gtest.h>

#include "tests/e2e/devserver_fixture.h"

namespace devtest {
namespace {

using ServerNoticeTest = DevServerTest;

TEST_F(ServerNoticeTest, A400103TellsTheRecipientOnEachConnectionItIsLoggedInOnNow) {
  StartServer();
  auto li = LoggedIn("li", "other");
  auto first = LoggedIn();
  const std::string notice = Request("400103", {{"msg", ""}, {"type", "12"}, {"usercode", "li"}}, "");
  auto echoed = [](PlainClient& client) {  // nothing came before the echo
    client.Send(Request("100020", {}, "echo"));
    auto next = client.Next();
    return next ? next->Op : "none";
  };
  li->Send(notice);  // nothing unread yet
  ASSERT_EQ(echoed(*li), "100021");

  auto second = LoggedIn();
  auto switched = LoggedIn();
  switched->Send(LoginRequest("300303", "other", "li"));  // now li's
  ASSERT_TRUE(switched->Next());
  auto closed = LoggedIn();
  closed.reset();
  for (const char* subject : {"one", "two"}) {
    SCOPED_TRACE(subject);
    li->Send(Request("103401", {{"studio", "0"},
                                {"sqlstr", std::string("exec vxpo006_SendInsert '1002', '1001','") + subject + "','c'"}}));
    ASSERT_TRUE(li->Next());
    li->Send(notice);
    for (PlainClient* told : {first.get(), second.get()}) {
      auto next = told->Next();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->Op, "400104");
    }
    for (PlainClient* untold : {first.get(), second.get(), switched.get(), li.get()}) EXPECT_EQ(echoed(*untold), "100021");
  }
}

}  // namespace
}  // namespace devtest
