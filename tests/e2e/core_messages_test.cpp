// Instant messages end to end: the core's managers and its pop-up hosted in
// this process, logged in to the dev server as zhang (1001); li (1002) is a
// plain protocol client or the server's admin channel. Messages reach the
// pop-up through the server's notice, the buttons are clicked, and the
// database tells what the pop-up wrote.
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/client/client_test_support.h"
#include "core/client/msg_hint.h"
#include "core/client/msg_resend.h"
#include "core/runtime/client_query.h"
#include "platform/base/debug_output.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "tests/e2e/devserver_fixture.h"

namespace {

// The module-window manager as far as the pop-up uses it: the approvals asked.
class ApprovalRecorder : public TvxClientFormMgr {
public:
  // One recorded OpenModuleByCode call; the fourth argument is not kept.
  struct Call {
    int32_t Code;
    std::string Param;
    bool Modal;
  };
  // Kept in arrival order, so the approval test can read the pop-up's only call as Calls[0].
  std::vector<Call> Calls;
  void SetSysParams(const std::string&) override {}
  void CloseAll() override {}
  void OpenModule(const TvxModuleInfo&, const std::string&, bool, bool) override {}
  // This is the only override that records anything. The others do nothing, so the pop-up can call
  // them without effect. An approval on a message should arrive here with code 1240302, the
  // delivery id as Param, and the modal flag set.
  void OpenModuleByCode(int32_t code, const std::string& param, bool modal, bool) override {
    Calls.push_back({code, param, modal});
  }
  void OpenModuleByWindow(int32_t, const std::string&) override {}
  void UnregisterForm(win::WPARAM) override {}
};

// One message box the pop-up asked for, captured in place of showing it.
struct Box {
  std::string Text, Caption;
  unsigned Flags;
};

class CoreMessagesTest : public devtest::DevServerTest {
protected:
  // The handler answers IDOK at once, so no modal box ever blocks a test. The login must be as
  // 1001, because every admin "im" or "memo" is addressed to kUser and must land on this core. The
  // recorder is installed only after the login succeeds.
  void SetUp() override {
    DevServerTest::SetUp();
    vcl::EnsureApplication();
    // The screen is 1280x1024 and the work area is 1280x984. With a pop-up 200 high, the first
    // test expects x = 1280 - width - 2 and y in 755..759, that is above 984 - 200 - 25 = 759 but
    // not at or below 754.
    vcl::Screen->SetOverride({0, 0, 1280, 1024}, {0, 0, 1280, 984});
    vcl::SetMessageBoxHandler([this](const vcl::MessageBoxRequest& box) {
      boxes_.push_back({box.Text, box.Caption, box.Flags});
      return vcl::IDOK;
    });
    StartServer();
    hosted_ = std::make_unique<clienttest::HostedClient>(folder_);
    hosted_->Connect(server_->Host(), server_->Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hosted_->Mgr().IsLoggedIn(); }, 20000));
    ASSERT_EQ(LogInfo->Snapshot().UserID, "1001");
    ClientFormMgr = &approvals_;
  }
  // Each global is cleared before the object it points at is destroyed, so nothing later reaches a
  // freed pop-up or recorder.
  void TearDown() override {
    MsgHint = nullptr;
    hint_.reset();
    ClientFormMgr = nullptr;
    hosted_.reset();
    vcl::SetMessageBoxHandler(nullptr);
    vcl::Screen->ClearOverride();
    DevServerTest::TearDown();
  }
  // published: the server's notices refresh it; otherwise only the test does.
  void MakeHint(bool published = false) {
    // The pop-up gets the settings path in the test folder. The switched-off cases write [MsgHint]
    // Show= there before each MakeHint.
    hint_ = std::make_unique<TfrmMsgHint>(nullptr, (folder_ / "Param.ini").string());
    MsgHint = published ? hint_.get() : nullptr;
  }
  // A message from li to zhang through the admin channel (the server tells the core).
  std::string SendFromLi(const std::string& subject, const std::string& content, const std::string& attachment = "") {
    // The server records the message and tells the core. The returned "delivery" number becomes a
    // decimal string, so it can go straight into the SQL text and be compared with MsgSendID.
    const QJsonObject reply = server_->Admin({{"cmd", "im"}, {"from", "li"}, {"to", kUser},
                                              {"subject", QString::fromStdString(subject)},
                                              {"content", QString::fromStdString(content)},
                                              {"attachment", QString::fromStdString(attachment)}});
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // returns a value.
    EXPECT_TRUE(reply.value("ok").toBool());
    return std::to_string(reply.value("delivery").toInteger());
  }
  // One column of a query run on the core's own connection.
  std::vector<std::string> Column(const std::string& sql) {
    // The query runs on the same connection the pop-up uses, so the tests read the database the
    // pop-up just wrote.
    TvxClientQuery query(hosted_->Mgr().CommWnd());
    query.SQL().SetText(sql);
    query.Open(false, 20);
    std::vector<std::string> values;
    // Only the first field of each row is kept; no rows gives an empty vector.
    for (; !query.Eof(); query.Next())
      values.push_back(query.Query().Fields[0].AsString());
    return values;
  }
  std::string ReadFlag(const std::string& delivery) {
    // po00708 is the read flag: the tests expect "0" before reading and "1" after. A missing row
    // gives "?", which fails both comparisons.
    const auto v = Column("select po00708 from vxpo007 where po00701 = " + delivery);
    return v.empty() ? "?" : v[0];
  }
  // "At rest" means visible with ShowTimer stopped. The geometry and field checks need this wait,
  // because they must not run while the pop-up is still sliding in.
  bool WaitShownAtRest() {
    return QTest::qWaitFor([&] { return hint_->Visible() && !hint_->ShowTimer->Enabled(); }, 10000);
  }
  void Click(vcl::TControl* control) { QTest::mouseClick(control->Widget(), Qt::LeftButton, Qt::NoModifier, {5, 5}); }
  // Runs answer on the reply dialog once it is shown, from inside its modal loop.
  void AnswerReply(std::function<void(TfrmMsgReSend&)> answer) {
    // Clicking a reply button enters the dialog's modal loop and returns only when the dialog
    // closes, so the answer cannot run after the click. This timer polls every 10 ms from inside
    // that loop. Once the dialog exists and is visible and modal, the timer stops and deletes
    // itself, so the answer runs once. The answer must close the dialog, or the click never
    // returns.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [this, timer, answer = std::move(answer)] {
      TfrmMsgReSend* dialog = hint_ ? hint_->ReSendDialog() : nullptr;
      if (!dialog || !dialog->Visible() || !dialog->Modal())
        return;
      timer->stop();
      timer->deleteLater();
      answer(*dialog);
    });
    timer->start();
  }
  std::string Current(const char* field) const { return hint_->Entries().GetFieldValue(field); }

  sys::ScopedDebugCapture quiet_;
  std::unique_ptr<clienttest::HostedClient> hosted_;
  std::unique_ptr<TfrmMsgHint> hint_;
  ApprovalRecorder approvals_;
  std::vector<Box> boxes_;
};

TEST_F(CoreMessagesTest, AMessageOfAnotherUserSlidesThePopUpIn) {
  MakeHint(true);
  // li, a plain client, sends a message and tells the server.
  auto li = LoggedIn("li", "other");
  li->Send(devtest::Request("103401", {{"studio", "0"},
                                       {"sqlstr", "exec vxpo006_SendInsert '1002', '1001','周报','请看附件'\r\n"}},
                            "9,1"));
  // Status "s" is success; errormessage is printed only on failure.
  auto sent = li->Next();
  ASSERT_TRUE(sent && sent->Value("status") == "s") << (sent ? sent->Item("errormessage") : "no reply");
  // Without this notice the published pop-up has nothing telling it to refresh.
  li->Send(devtest::Request("400103", {{"usercode", "li"}, {"type", "12"}, {"msg", ""}}, "9,2"));

  ASSERT_TRUE(WaitShownAtRest());
  EXPECT_EQ(hint_->lbSendUser->Caption(), "li");
  EXPECT_EQ(hint_->edSubject->Text(), "周报");
  EXPECT_EQ(hint_->memoMsg->Text(), "请看附件");
  EXPECT_FALSE(hint_->lbAccessory->Visible());
  EXPECT_FALSE(hint_->ImageAccessory->Visible());
  EXPECT_TRUE(hint_->sbOk->Enabled());
  const QRect place = hint_->Widget()->geometry();
  EXPECT_EQ(place.x(), 1280 - hint_->Width() - 2);
  EXPECT_LE(place.y(), 984 - hint_->Height() - 25);
  EXPECT_GT(place.y(), 984 - hint_->Height() - 30);

  const std::string delivery = Current("MsgSendID");
  EXPECT_EQ(ReadFlag(delivery), "0");
  // The flag is read right after the click, so marking read is expected to finish before the click
  // returns.
  Click(hint_->sbOk);
  EXPECT_FALSE(hint_->sbOk->Enabled());
  EXPECT_EQ(ReadFlag(delivery), "1");
  // po00707 is expected to be filled in once the entry is read.
  EXPECT_FALSE(Column("select po00707 from vxpo007 where po00701 = " + delivery).at(0).empty());
  // GoogleTest evaluates the streamed text only when the check fails, so boxes_[0] is read only
  // when a box exists.
  EXPECT_TRUE(boxes_.empty()) << boxes_[0].Text;
}

TEST_F(CoreMessagesTest, TwoDeliveriesComeInOrderAndNextMarksTheShownOneRead) {
  MakeHint();
  // Only the first message has an attachment, so the attachment label and image show for it and
  // are hidden for the second.
  const std::string first = SendFromLi("第一", "one", "plan.doc");
  const std::string second = SendFromLi("第二", "two");
  hint_->Refresh(false);
  ASSERT_TRUE(WaitShownAtRest());
  EXPECT_EQ(Current("MsgSendID"), first);
  EXPECT_EQ(hint_->edSubject->Text(), "第一");
  EXPECT_TRUE(hint_->lbAccessory->Visible());
  EXPECT_TRUE(hint_->ImageAccessory->Visible());

  // Next marks the shown entry read before moving on, so the second message is still unread.
  Click(hint_->sbNext);
  EXPECT_EQ(ReadFlag(first), "1");
  EXPECT_EQ(ReadFlag(second), "0");
  EXPECT_EQ(Current("MsgSendID"), second);
  EXPECT_EQ(hint_->edSubject->Text(), "第二");
  EXPECT_FALSE(hint_->lbAccessory->Visible());
  EXPECT_TRUE(hint_->sbOk->Enabled());

  // Nothing more: the last one is marked read, the list is at its end, and
  // closing on it drops every entry.
  Click(hint_->sbNext);
  // At the end of the list Next still marks the shown entry read, but it keeps both records until
  // the pop-up is closed.
  EXPECT_EQ(ReadFlag(second), "1");
  EXPECT_FALSE(hint_->HasNew());
  EXPECT_EQ(hint_->Entries().RecordCount(), 2);
  hint_->N1->Click();
  EXPECT_FALSE(hint_->Visible());
  EXPECT_EQ(hint_->Entries().RecordCount(), 0);
  EXPECT_TRUE(boxes_.empty());
}

// "3分钟后提示": hidden now, refreshed (unforced) when the three minutes are up.
TEST_F(CoreMessagesTest, ADelayedReminderRefreshesWhenItsTimeComes) {
  MakeHint();
  SendFromLi("one", "1");
  hint_->Refresh(false);
  ASSERT_TRUE(WaitShownAtRest());
  hint_->N21->Click();
  EXPECT_FALSE(hint_->Visible());
  EXPECT_TRUE(hint_->DelayTimer->Enabled());
  // 180000 ms is the three minutes.
  EXPECT_EQ(hint_->DelayTimer->Interval(), 180000u);
  const std::string second = SendFromLi("two", "2");
  // Called directly instead of waiting three minutes. The second delivery, sent while the pop-up
  // was hidden, must be current afterwards.
  hint_->DelayTimerTimer();  // as the timer does at its time
  EXPECT_FALSE(hint_->DelayTimer->Enabled());
  ASSERT_TRUE(WaitShownAtRest());
  EXPECT_EQ(Current("MsgSendID"), second);
  EXPECT_TRUE(boxes_.empty());
}

// Show=1 in the settings is "do not remind". A forced refresh shows messages even then. Only a
// forced refresh that finds nothing puts up the "no messages" box; unforced ones stay silent.
TEST_F(CoreMessagesTest, ForcedUnforcedAndSwitchedOffRefreshes) {
  const struct {
    bool doNotRemind;
    bool message;
    bool forced;
    bool shown;
    bool noMessagesBox;
  } cases[] = {
      {false, false, false, false, false},
      {false, false, true, false, true},
      {false, true, false, true, false},
      {true, true, false, false, false},
      {true, true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.doNotRemind << c.message << c.forced);
    // Written before each MakeHint, so each case's pop-up starts with its own setting.
    std::ofstream(folder_ / "Param.ini") << "[MsgHint]\r\nShow=" << (c.doNotRemind ? 1 : 0) << "\r\n";
    MakeHint();
    std::string delivery;
    if (c.message)
      delivery = SendFromLi("subject", "content");
    boxes_.clear();
    hint_->Refresh(c.forced);
    if (c.shown) {
      ASSERT_TRUE(WaitShownAtRest());
      EXPECT_EQ(Current("MsgSendID"), delivery);
    } else {
      // A short wait so a show that was wrongly started has time to make the pop-up visible.
      QTest::qWait(50);
      EXPECT_FALSE(hint_->Visible());
    }
    ASSERT_EQ(boxes_.size(), c.noMessagesBox ? 1u : 0u);
    if (c.noMessagesBox) {
      EXPECT_EQ(boxes_[0].Text, "没有即时通信息");
      EXPECT_EQ(boxes_[0].Caption, "提示信息");
      EXPECT_EQ(boxes_[0].Flags, vcl::MB_OK | vcl::MB_ICONWARNING);
    }
    // Run after each case that sent a message, to check the core's connection still answers a
    // query.
    if (!delivery.empty())
      Column("select 1 from vxpo007 where 0");  // the query still works
    hint_.reset();
    MsgHint = nullptr;
    // Marks every delivery read, so the next case starts with no unread messages.
    server_->RunSql("update vxpo007 set po00708 = 1;");
  }
}

TEST_F(CoreMessagesTest, AReplyIsStoredAsTypedAndTheEntryMarkedRead) {
  MakeHint();
  // The subject and content carry quotes and SQL syntax; they must come back byte for byte and
  // leave the table in place.
  const std::string delivery = SendFromLi("It's due", "'; drop table vxpo007; --");
  hint_->Refresh(false);
  ASSERT_TRUE(WaitShownAtRest());

  std::string shownSubject, shownContent, next;
  AnswerReply([&](TfrmMsgReSend& dialog) {
    shownSubject = dialog.GetSubject();
    shownContent = dialog.GetContent();
    EXPECT_EQ(dialog.lbSendUser->Caption(), "li");
    // 31 Chinese characters are 62 bytes: refused, the dialog stays.
    std::string tooLong;
    for (int i = 0; i < 31; ++i)
      tooLong += "字";
    dialog.edSubject->SetTextProp(tooLong);
    QTest::mouseClick(dialog.sbReSend->Widget(), Qt::LeftButton, Qt::NoModifier, {5, 5});
    EXPECT_TRUE(dialog.Visible());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].Text, "主题不能超过60个字");
    // The quotes must survive into vxpo006 exactly as typed.
    dialog.edSubject->SetTextProp("Re: it's '; drop table vxpo007; --");
    // Sent while the dialog is open; after the reply, this one must be current and unread.
    next = SendFromLi("next", "arrived while replying");
    QTest::mouseClick(dialog.sbReSend->Widget(), Qt::LeftButton, Qt::NoModifier, {5, 5});
  });
  // This click returns only after the answer above has closed the dialog, so everything below sees
  // its results.
  Click(hint_->sbReSend);
  EXPECT_EQ(shownSubject, "回复：It's due");
  EXPECT_EQ(shownContent, "回复：'; drop table vxpo007; --");
  EXPECT_EQ(hint_->ReSendDialog(), nullptr);

  // Stored verbatim, for li, from zhang; the server heard 400103; the entry was marked read.
  EXPECT_EQ(Column("select m.po00604 from vxpo006 m join vxpo007 d on d.po00702 = m.po00601 "
                   "where d.po00704 = '1002' and d.po00703 = '1001'"),
            std::vector<std::string>{"Re: it's '; drop table vxpo007; --"});
  // The content is stored with the "回复：" prefix the dialog showed.
  EXPECT_EQ(Column("select m.po00605 from vxpo006 m join vxpo007 d on d.po00702 = m.po00601 "
                   "where d.po00704 = '1002'"),
            std::vector<std::string>{"回复：'; drop table vxpo007; --"});
  // The replied entry is marked read, the one that came meanwhile is shown, unread.
  EXPECT_EQ(ReadFlag(delivery), "1");
  EXPECT_EQ(ReadFlag(next), "0");
  EXPECT_EQ(Current("MsgSendID"), next);
  EXPECT_TRUE(hint_->sbOk->Enabled());
  // Looks for any 400103 the core sent, which is the notice that the reply went out.
  bool told = false;
  for (const QJsonObject& line : server_->Record())
    told |= line.value("dir").toString() == "in" && line.value("op").toString() == "400103";
  EXPECT_TRUE(told);
  // The length refusal is the only box.
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(CoreMessagesTest, ACancelledReplyStillMarksReadAndFetchesTheNext) {
  MakeHint();
  const std::string first = SendFromLi("one", "1");
  const std::string second = SendFromLi("two", "2");
  hint_->Refresh(false);
  ASSERT_TRUE(WaitShownAtRest());
  AnswerReply([](TfrmMsgReSend& dialog) {
    QTest::mouseClick(dialog.sbClose->Widget(), Qt::LeftButton, Qt::NoModifier, {5, 5});
  });
  Click(hint_->sbReSend);
  EXPECT_EQ(ReadFlag(first), "1");
  EXPECT_EQ(Current("MsgSendID"), second);
  // Closing the dialog stores nothing for li, yet the first entry is marked read and the second
  // fetched.
  EXPECT_EQ(Column("select count(*) from vxpo007 where po00704 = '1002'"), std::vector<std::string>{"0"});
}

TEST_F(CoreMessagesTest, MemosPopUpOnceAndApprovalOpensOnlyForMessages) {
  MakeHint(true);
  hint_->LoggedIn();
  // LoggedIn starts the memo polling.
  EXPECT_TRUE(hint_->MemoTimer->Enabled());
  ASSERT_TRUE(server_->Admin({{"cmd", "memo"}, {"from", "li"}, {"to", kUser}, {"subject", "会议"},
                              {"content", "It's at ten"}})
                  .value("ok")
                  .toBool());
  // One tick called by hand takes the memo; the timer keeps running.
  hint_->MemoTimerTimer();
  EXPECT_TRUE(hint_->MemoTimer->Enabled());
  ASSERT_TRUE(hint_->Visible());
  ASSERT_EQ(hint_->Entries().RecordCount(), 1);
  EXPECT_EQ(Current("MsgType"), "13");
  EXPECT_EQ(Current("SendUser"), "即时通-备忘录（创建人：li）");
  EXPECT_EQ(Current("SendUserID"), "1002");
  const std::string content = Current("Content");
  EXPECT_EQ(content.rfind("[备忘录：", 0), 0u) << content;
  EXPECT_NE(content.find(" 到 "), std::string::npos) << content;
  EXPECT_EQ(content.substr(content.find("]")), "]\r\n\u3000\u3000It's at ten");
  // MemoIds is the quoted list of memo ids already taken. The next tick consults it, so the memo
  // is not added again.
  EXPECT_EQ(hint_->MemoIds(), "'" + Current("MsgSendID") + "'");
  EXPECT_TRUE(hint_->sbOk->Enabled());

  hint_->sbDocCheckClick();
  EXPECT_TRUE(approvals_.Calls.empty()) << "审批 on a memo does nothing";
  // Ok on a memo must not write a read flag.
  Click(hint_->sbOk);  // a memo needs no marking: no statement
  hint_->MemoTimerTimer();
  EXPECT_EQ(hint_->Entries().RecordCount(), 1) << "a memo is taken once";

  const std::string delivery = SendFromLi("请审批", "单据");
  // The delivery must become a second entry even though its id equals the memo's.
  ASSERT_TRUE(QTest::qWaitFor([&] { return hint_->Entries().RecordCount() == 2; }, 10000))
      << "a memo's id hid the delivery of the same number";
  // Guards the premise: if the numbers did not collide, the check above would prove nothing.
  ASSERT_EQ(delivery, hint_->MemoIds().substr(1, delivery.size())) << "the ids are meant to collide";
  hint_->sbDocCheckClick();
  ASSERT_EQ(approvals_.Calls.size(), 1u);
  EXPECT_EQ(approvals_.Calls[0].Code, 1240302);
  EXPECT_EQ(approvals_.Calls[0].Param, delivery);
  EXPECT_TRUE(approvals_.Calls[0].Modal);

  // LoggedOut stops the memo timer, hides the pop-up and drops every entry.
  hint_->LoggedOut();
  EXPECT_FALSE(hint_->MemoTimer->Enabled());
  EXPECT_FALSE(hint_->Visible());
  EXPECT_EQ(hint_->Entries().RecordCount(), 0);
  EXPECT_TRUE(boxes_.empty()) << boxes_[0].Text;
}

// Refreshes asked while the pop-up's own query waits do not query again on
// it (the query would refuse, "上一个请求尚未完成"): they run once, after it.
TEST_F(CoreMessagesTest, RefreshesDuringThePopUpsOwnQueryRunOnceAfterIt) {
  MakeHint();
  SendFromLi("one", "1");
  // Only the next fetch (103101) is held for 300 ms.
  server_->Admin({{"cmd", "fault"}, {"kind", "delay"}, {"op", "103101"}, {"delay", 300}, {"count", 1}});
  // These fire 100 ms in, while the outer Refresh still waits for its delayed query.
  QTimer::singleShot(100, [&] {
    hint_->Refresh(false);
    hint_->Refresh(true);
  });
  hint_->Refresh(false);
  // The entry is expected as soon as Refresh returns, so that Refresh waited for its own reply.
  EXPECT_EQ(hint_->Entries().RecordCount(), 1);
  const auto fetches = [&] {
    int n = 0;
    for (const QJsonObject& line : server_->Record())
      n += line.value("dir").toString() == "in" && line.value("op").toString() == "103101" &&
           line.value("values").toObject().value("sqlstr").toString().contains("po00704");
    return n;
  };
  // One fetch for the first Refresh and one for both refreshes asked meanwhile.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fetches() == 2; }, 10000));
  // Gives time for any third fetch to show before the count is checked again.
  QTest::qWait(200);
  EXPECT_EQ(fetches(), 2);
  EXPECT_TRUE(boxes_.empty()) << boxes_[0].Text;
}

} // namespace
