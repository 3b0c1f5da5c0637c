// Remote queries against a fake communication window of the core, which
// records the requests, answers the poll with a scripted text and delivers
// replies from other threads, as the core's reply dispatcher does.
#include "core/runtime/client_query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/environment.h"
#include "platform/win/window.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// This builds the payload form used here: the uncompressed length as four bytes, lowest first,
// followed by zlib data at level 6.
std::string Compressed(const std::string& data) {
  // compressBound gives the largest possible output, and compress2 writes the real size back into
  // size, which the resize then trims to.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), data.size(), 6);
  out.resize(size);
  const auto n = static_cast<std::uint32_t>(data.size());
  return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + out;
}

// A one-column record set of names, as a compressed payload.
std::string Rows(std::initializer_list<const char*> names) {
  data::RecordSet rs;
  rs.CreateDataSet({data::FieldDef{"name"}});
  for (const char* name : names)
    rs.AppendRecord({name});
  // The record set is saved as text and compressed; the query loads this from the master stream
  // through LoadDataSet.
  return Compressed(rs.SaveToString());
}

struct Reply {
  std::string operate = "103102";
  std::string client_id = {};
  std::string status = "s";
  std::string error = {};
  std::string master = {};
};

// This gives the text of a reply as the core would send it. The error goes into an errormessage
// attribute of the item element, which is where the query reads it with GetItem.
std::string ReplyText(const Reply& reply) {
  TXmlStream message;
  message.Operate = reply.operate;
  message.ClientId = reply.client_id;
  message.SetValue("status", reply.status);
  // The item is added only for a non-empty error, so success replies carry none.
  if (!reply.error.empty())
    message.ItemElement = "<vxerp_item errormessage='" + reply.error + "'/>\r\n";
  message.MasterStream.WriteBuffer(reply.master.data(),
                                   static_cast<std::int64_t>(reply.master.size()));
  return message.SaveToText();
}

struct Request {
  win::HWND sender;
  std::string operate, client_id, value_element, sql, studio;
};

class FakeCore {
public:
  FakeCore() {
    // This is a real window of the window layer, so the query's IsWindow check passes and its
    // SendMessage reaches Handle.
    hwnd = win::AllocateHWnd([this](win::TMessage& m) { Handle(m); });
  }
  ~FakeCore() {
    // Reply threads finish only once this thread delivers their messages, so Drain pumps until
    // pending_ reaches zero before the threads are joined.
    Drain();
    for (auto& t : threads_)
      t.join();
    win::DeallocateHWnd(hwnd);
  }

  // Sends the reply to the window from another thread (the reply dispatcher
  // runs on logic-pool threads); from names the sending window.
  void ReplyFromThread(win::HWND to, const Reply& reply, win::HWND from = 0) {
    // The counter is raised before the thread starts, so Drain never sees zero while a reply is
    // still unsent.
    ++pending_;
    // The text is built on the calling thread and moved into the thread. A from other than this
    // core's window makes the reply appear to come from a stranger.
    threads_.emplace_back([this, to, from = from ? from : hwnd, text = ReplyText(reply)] {
      win::COPYDATASTRUCT data;
      data.cbData = static_cast<win::DWORD>(text.size());
      data.lpData = text.data();
      win::SendMessage(to, win::WM_COPYDATA, from, reinterpret_cast<win::LPARAM>(&data));
      // The counter is lowered only after SendMessage returns, that is, after the reply has been
      // handled.
      --pending_;
    });
  }
  // The window of a request's client id.
  static win::HWND WindowOf(const Request& r) {
    // A client id is "window,number", so the part before the comma is the reply window in decimal.
    return std::stoull(r.client_id.substr(0, r.client_id.find(',')));
  }
  // Lets replies still in flight arrive.
  void Drain() {
    while (pending_ > 0) {
      // Both queues are pumped, since a reply may reach the window either way.
      QCoreApplication::processEvents();
      win::PumpMessages();
    }
  }

  win::HWND hwnd = 0;
  std::vector<Request> requests;
  std::function<void(const Request&)> on_request;
  std::function<std::string()> on_poll;
  int polls = 0;

private:
  void Handle(win::TMessage& m) {
    if (m.Msg == win::WM_COPYDATA) {
      const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(m.LParam);
      sys::TMemoryStream stream;
      stream.WriteBuffer(data->lpData, data->cbData);
      stream.SetPosition(0);
      TXmlStream message(stream);
      // The sender comes from wParam, which tests compare with the query's ReplyWindow.
      requests.push_back({static_cast<win::HWND>(m.WParam), message.Operate, message.ClientId,
                          message.ValueElement, message.GetValue("sqlstr"),
                          message.GetValue("studio")});
      // This runs inside the query's SendMessage, before its wait loop starts, so threaded replies
      // are taken during the wait.
      if (on_request)
        on_request(requests.back());
    } else if (m.Msg == win::WM_CLIENTCOMM_GETLASTERROR) {
      ++polls;
      // An empty text means nothing to report, so PollCore finds length 0 and the wait goes on.
      const std::string text = on_poll ? on_poll() : "";
      // At most 1023 bytes are copied into the query's zeroed 1024-byte buffer, so its last byte
      // stays zero for strnlen.
      std::memcpy(reinterpret_cast<char*>(m.LParam), text.data(), std::min<std::size_t>(text.size(), 1023));
    }
  }

  std::atomic<int> pending_{0};
  std::vector<std::thread> threads_;
};

// Only sys::Exception is caught; any other exception leaves the test.
std::string ExceptionText(const std::function<void()>& f) {
  try {
    f();
  } catch (const sys::Exception& e) {
    return e.what();
  }
  return "(no exception)";
}

std::vector<std::string> Names(TvxBaseQuery& q) {
  std::vector<std::string> names;
  for (; !q.Eof(); q.Next())
    names.push_back(q.FieldByName("name")->AsString());
  return names;
}

TEST(TvxClientQueryTest, OpenSendsTheRequestAndReadsTheResult) {
  FakeCore core;
  TvxClientQuery query(core.hwnd);
  core.on_request = [&](const Request& r) {
    core.ReplyFromThread(FakeCore::WindowOf(r), {.client_id = r.client_id, .master = Rows({"甲", "乙"})});
  };
  query.SQL().Add("select name from t where a = 'x'");
  query.SQL().Add("order by name");
  query.Open(false, 30);

  ASSERT_EQ(core.requests.size(), 1u);
  const Request& r = core.requests[0];
  EXPECT_EQ(r.sender, query.ReplyWindow());
  EXPECT_EQ(r.operate, "103101");
  // The first request of a query carries number 0.
  EXPECT_EQ(r.client_id, std::to_string(query.ReplyWindow()) + ",0");
  // Each SQL line is followed by CR LF, the last one included.
  EXPECT_EQ(r.sql, "select name from t where a = 'x'\r\norder by name\r\n");
  EXPECT_EQ(r.studio, "0");
  // The single quotes around x appear as \x08 inside the attribute, as this expectation checks.
  EXPECT_THAT(r.value_element, HasSubstr("<vxerp_value studio='0' sqlstr='select name from t where a = \x08x\x08"));
  // The matched reply moved the number from 0 to 1, and Restore set the wait state back to 0.
  EXPECT_EQ(query.RequestNumber(), 1);
  EXPECT_EQ(query.WaitState(), 0);
  EXPECT_EQ(query.RecordCount(), 2);
  EXPECT_THAT(Names(query), ElementsAre("甲", "乙"));

  query.Close();
  EXPECT_EQ(query.FieldByName("name"), nullptr);
  EXPECT_EQ(query.RecordCount(), 0);
}

TEST(TvxClientQueryTest, RepliesAreRoutedByClientIdBetweenTwoQueries) {
  FakeCore core;
  TvxClientQuery a(core.hwnd), b(core.hwnd);
  // Each query allocates its own reply window, so the two queries' client ids differ even at the
  // same number.
  ASSERT_NE(a.ReplyWindow(), b.ReplyWindow());
  core.on_request = [&](const Request& r) {
    if (r.sender == a.ReplyWindow()) {
      // B's answer reaches A's window first: A must not take it.
      core.ReplyFromThread(a.ReplyWindow(), {.client_id = std::to_string(b.ReplyWindow()) + ",0",
                                             .master = Rows({"for b"})});
      // FilterReply drops B's id because its window part is not A's, and A then takes this reply.
      core.ReplyFromThread(a.ReplyWindow(), {.client_id = r.client_id, .master = Rows({"for a"})});
    } else {
      core.ReplyFromThread(b.ReplyWindow(), {.client_id = r.client_id, .master = Rows({"for b"})});
    }
  };
  a.Open(false, 30);
  b.Open(false, 30);
  EXPECT_THAT(Names(a), ElementsAre("for a"));
  EXPECT_THAT(Names(b), ElementsAre("for b"));
}

TEST(TvxClientQueryTest, RepliesToOlderRequestsAndFromOtherWindowsAreIgnored) {
  FakeCore core;
  TvxClientQuery query(core.hwnd);
  FakeCore stranger;
  core.on_request = [&](const Request& r) {
    core.ReplyFromThread(query.ReplyWindow(), {.client_id = r.client_id, .master = Rows({"first"})});
  };
  query.Open(false, 30);
  core.on_request = [&](const Request& r) {
    // This is the first request's id; the current number is now 1, so it no longer matches.
    const std::string old = std::to_string(query.ReplyWindow()) + ",0";
    core.ReplyFromThread(query.ReplyWindow(), {.client_id = old, .status = "f", .error = "old"});
    // The id is right but wParam names the stranger's window, so WndProc drops the reply before
    // reading it.
    core.ReplyFromThread(query.ReplyWindow(),
                         {.client_id = r.client_id, .status = "f", .error = "not the core"},
                         stranger.hwnd);
    core.ReplyFromThread(query.ReplyWindow(), {.client_id = r.client_id, .master = Rows({"second"})});
  };
  query.Open(false, 30);
  EXPECT_EQ(core.requests.back().client_id, std::to_string(query.ReplyWindow()) + ",1");
  EXPECT_THAT(Names(query), ElementsAre("second"));
  // Only the third reply was taken; two answered requests leave the number at 2.
  EXPECT_EQ(query.RequestNumber(), 2);
}

TEST(TvxClientQueryTest, TimeOutPollsOnceAndDropsTheLateReply) {
  FakeCore core;
  TvxClientQuery query(core.hwnd);
  std::string late;
  core.on_request = [&](const Request& r) { late = r.client_id; };
  // With a time-out of 0, the first round polls once while elapsed is still 0. The loop ends only
  // in a later round once the measured time is above 0, which is why the test asks for at least
  // one poll.
  EXPECT_EQ(ExceptionText([&] { query.Open(false, 0); }), "系统操作超时.");
  EXPECT_GE(core.polls, 1);
  // No reply came, so Restore moved the number from 0 to 1, and the late "window,0" reply no
  // longer matches.
  EXPECT_EQ(query.RequestNumber(), 1);
  EXPECT_EQ(query.WaitState(), 0);

  // The late reply arrives while the next request waits: it is not taken.
  core.on_request = [&](const Request& r) {
    // The late id ends in ",0" while the current request is ",1".
    core.ReplyFromThread(query.ReplyWindow(), {.client_id = late, .master = Rows({"late"})});
    core.ReplyFromThread(query.ReplyWindow(), {.client_id = r.client_id, .master = Rows({"now"})});
  };
  query.Open(false, 30);
  EXPECT_THAT(Names(query), ElementsAre("now"));
}

TEST(TvxClientQueryTest, APollTextEndsTheWait) {
  FakeCore core;
  TvxClientQuery query(core.hwnd);
  core.on_poll = [] { return std::string("用户已取消该操作"); };
  // The first PollCore finds text, calls Fail and breaks the loop, which gives exactly one poll;
  // Execute then raises that text.
  EXPECT_EQ(ExceptionText([&] { query.Open(false, 180); }), "用户已取消该操作");
  EXPECT_EQ(core.polls, 1);
  EXPECT_EQ(query.ErrorText(), "用户已取消该操作");
  // A failed request still moves the number on, through Restore.
  EXPECT_EQ(query.RequestNumber(), 1);
}

TEST(TvxClientQueryTest, ANestedRequestIsRefused) {
  FakeCore core;
  TvxClientQuery query(core.hwnd);
  std::string nested;
  core.on_poll = [&] {
    if (core.polls == 1) {
      // As a timer of the waiting window would: the same query again.
      nested = ExceptionText([&] { query.ExecSQL(false, 30); });
      // The outer request is answered only after the nested one was refused.
      core.ReplyFromThread(query.ReplyWindow(),
                           {.client_id = core.requests[0].client_id, .master = Rows({"outer"})});
    }
    return std::string();
  };
  query.Open(false, 30);
  EXPECT_EQ(nested, TvxBaseQuery::kBusyText);
  EXPECT_EQ(core.requests.size(), 1u);
  EXPECT_THAT(Names(query), ElementsAre("outer"));
  // The refused request consumed no request number.
  EXPECT_EQ(query.RequestNumber(), 1);
}

TEST(TvxClientQueryTest, ErrorReplies) {
  FakeCore core;
  TvxClientQuery query(core.hwnd);
  Reply reply;
  core.on_request = [&](const Request& r) {
    reply.client_id = r.client_id;
    core.ReplyFromThread(query.ReplyWindow(), reply);
  };
  const struct {
    const char* what;
    Reply reply;
    bool open;
    std::string expected;
  } cases[] = {
      {"server error on open", {.status = "f", .error = "表不存在"}, true, "表不存在"},
      {"server error on execute", {.operate = "103402", .status = "f", .error = "违反约束"}, false,
       "违反约束"},
      {"status s, empty master stream", {}, true,
       "打开数据集失败,错误:Compressed payload refused: fewer than 4 bytes"},
      {"status s, corrupt payload", {.master = Rows({"x"}).substr(0, 12)}, true,
       "打开数据集失败,错误:Compressed payload refused"},
      {"status s, not a record set", {.master = Compressed("hello")}, true,
       "打开数据集失败,错误:Persisted record set is not valid"},
  };
  for (const auto& c : cases) {
    // on_request holds reply by reference, so each case's reply is sent with the current client id
    // written in.
    reply = c.reply;
    query.SQL().Clear();
    query.SQL().Add("update t set a = 1");
    const std::string text = ExceptionText([&] {
      if (c.open)
        query.Open(false, 30);
      else
        query.ExecSQL(false, 30);
    });
    // StartsWith is used because the refusal text may continue past the expected prefix.
    EXPECT_THAT(text, testing::StartsWith(c.expected)) << c.what;
    // After every failure no result is open.
    EXPECT_EQ(query.RecordCount(), 0) << c.what;
  }
  // A successful execute.
  reply = {.operate = "103402"};
  // The reply here has operate 103402 and the default status s, so the execute succeeds.
  query.ExecSQL(true, 30);
  EXPECT_EQ(core.requests.back().operate, "103401");
  EXPECT_EQ(core.requests.back().studio, "1");
  // Restore clears the wait state after success too.
  EXPECT_EQ(query.WaitState(), 0);
}

TEST(TvxClientQueryTest, OpenClosesThePreviousResultFirst) {
  FakeCore core;
  TvxClientQuery query(core.hwnd);
  core.on_request = [&](const Request& r) {
    core.ReplyFromThread(query.ReplyWindow(), {.client_id = r.client_id, .master = Rows({"a"})});
  };
  query.Open(false, 30);
  ASSERT_EQ(query.RecordCount(), 1);
  core.on_request = nullptr;
  // No reply is sent, so the request times out; Send had already closed the one-row result.
  EXPECT_EQ(ExceptionText([&] { query.Open(false, 0); }), "系统操作超时.");
  EXPECT_EQ(query.RecordCount(), 0);
  EXPECT_EQ(query.FieldByName("name"), nullptr);
}

TEST(TvxClientQueryTest, WithoutACommunicationWindowItFailsAtOnce) {
  // Without the variable, a query built with window 0 finds no communication window.
  sys::DeleteEnvText("ClientCommHandle");
  TvxClientQuery query(0);
  EXPECT_EQ(query.CommWindow(), 0u);
  const auto start = std::chrono::steady_clock::now();
  // Execute refuses before sending or waiting, so this takes well under the 180 s time-out.
  EXPECT_EQ(ExceptionText([&] { query.Open(false, 180); }), "系统尚未初始化");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // A handle that names no window fails the same way.
  FakeCore core;
  const win::HWND gone = core.hwnd;
  {
    // IsWindow is false for this handle, so the refusal is the same as for 0.
    TvxClientQuery other(gone + 1000);
    EXPECT_EQ(ExceptionText([&] { other.Open(false, 180); }), "系统尚未初始化");
  }

  // The environment variable names the window when none is given.
  sys::SetEnvText("ClientCommHandle", std::to_string(core.hwnd));
  TvxClientQuery from_env(0);
  EXPECT_EQ(from_env.CommWindow(), core.hwnd);
  sys::DeleteEnvText("ClientCommHandle");
}

TEST(TvxClientQueryTest, InputIsSwallowedWithTwoBeepsWhileWaiting) {
  FakeCore core;
  TvxClientQuery query(core.hwnd);
  std::vector<unsigned> beeps;
  std::vector<bool> busy;
  QueryUi().MessageBeep = [&](unsigned type) { beeps.push_back(type); };
  QueryUi().SetBusyCursor = [&](bool on) { busy.push_back(on); };
  bool passed_to_previous = false;
  // This hook stands for the application's own. Execute saves it, installs its input filter and
  // restores the saved hook on the way out.
  win::TMessageEvent previous =
      win::SetMessageHook([&](win::MSG&, bool&) { passed_to_previous = true; });

  std::vector<std::pair<win::UINT, bool>> seen;
  core.on_poll = [&] {
    if (core.polls == 1) {
      // Of these 14 messages, 11 are in the swallowed list; middle button, mouse move and WM_CHAR
      // are let through.
      for (win::UINT m : {win::WM_KEYDOWN, win::WM_KEYUP, win::WM_SYSKEYDOWN, win::WM_SYSKEYUP,
                          win::WM_LBUTTONDOWN, win::WM_LBUTTONUP, win::WM_LBUTTONDBLCLK,
                          win::WM_RBUTTONDOWN, win::WM_RBUTTONUP, win::WM_RBUTTONDBLCLK,
                          win::WM_MOUSEWHEEL, win::WM_MBUTTONDOWN, win::WM_MOUSEMOVE, win::WM_CHAR}) {
        win::MSG msg;
        msg.hwnd = core.hwnd;
        msg.message = m;
        // The hook runs while the query's filter is installed, and the handled flag is recorded
        // for each message.
        seen.emplace_back(m, win::RunMessageHook(msg));
      }
      core.ReplyFromThread(query.ReplyWindow(),
                           {.client_id = core.requests[0].client_id, .master = Rows({})});
    }
    return std::string();
  };
  query.Open(false, 30);

  int swallowed = 0;
  for (auto [m, handled] : seen) {
    const bool input = m != win::WM_MBUTTONDOWN && m != win::WM_MOUSEMOVE && m != win::WM_CHAR;
    EXPECT_EQ(handled, input) << m;
    swallowed += handled;
  }
  EXPECT_EQ(swallowed, 11);
  // Each swallowed message gives two beeps: 11 times 2 makes 22.
  ASSERT_EQ(beeps.size(), 22u);
  EXPECT_EQ(beeps[0], 0u);
  EXPECT_EQ(beeps[1], 0xFFFFFFFFu);
  EXPECT_FALSE(passed_to_previous) << "the application's hook is replaced while waiting";
  // The busy cursor is switched on once at the start and off once by Restore.
  EXPECT_THAT(busy, ElementsAre(true, false));

  // Afterwards the application's own hook is back.
  win::MSG key;
  key.message = win::WM_KEYDOWN;
  win::RunMessageHook(key);
  EXPECT_TRUE(passed_to_previous);
  // QueryUi and the hook are process-wide, so they are put back for the tests that follow.
  win::SetMessageHook(previous);
  QueryUi().MessageBeep = [](unsigned) {};
  QueryUi().SetBusyCursor = [](bool) {};
}

TEST(TvxClientQueryTest, TerminatingApplicationEndsTheWaitWithoutAnException) {
  FakeCore core;
  TvxClientQuery query(core.hwnd);
  bool terminating = false;
  QueryUi().Terminated = [&] { return terminating; };
  core.on_poll = [&] {
    // In the first round PollCore returns empty text and the time-out has not passed, so the
    // Terminated check then ends the wait with false.
    terminating = true;
    return std::string();
  };
  EXPECT_EQ(ExceptionText([&] {
              TXmlStream request;
              request.Operate = "103101";
              EXPECT_FALSE(query.Execute(request, 30));
            }),
            "(no exception)");
  // Open and ExecSQL do not let that pass as success.
  EXPECT_EQ(ExceptionText([&] { query.Open(false, 30); }), TvxBaseQuery::kNotCompletedText);
  QueryUi().Terminated = [] { return QCoreApplication::closingDown(); };
  // Both requests, the direct Execute and the Open, moved the number on through Restore: from 0 to
  // 1 to 2.
  EXPECT_EQ(query.RequestNumber(), 2);
}

} // namespace
