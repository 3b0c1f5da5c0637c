// The pop-up's statements (exact texts), the literal helper, the reply
// dialog's checks, and what the pop-up does without a server: its setting,
// its delay menu and its slide. Its queries run against the dev server in
// the end-to-end tests.
#include "core/client/msg_hint.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/client/msg_resend.h"
#include "core/client/sql_literal.h"
#include "platform/base/exception.h"
#include "platform/base/test_folder.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

namespace {

// Each quote is doubled, and NUL and byte 8 are dropped. For example, "a\x08' or 1=1" loses the
// byte 8 and becomes 'a'' or 1=1'.
TEST(SqlLiteralTest, QuotesAreDoubledAndTheEnvelopesQuoteByteDropped) {
  const struct {
    std::string text;
    std::string literal;
  } cases[] = {
      {"", "''"},
      {"1001", "'1001'"},
      {"It's", "'It''s'"},
      {"''", "''''''"},
      {"'; drop table vxpo007; --", "'''; drop table vxpo007; --'"},
      {std::string("a\0b", 3), "'ab'"},
      {"a\x08' or 1=1", "'a'' or 1=1'"},
      {"中文'", "'中文'''"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SqlLiteral(c.text), c.literal) << c.text;
}

// The statements as the server has always received them.
TEST(MsgHintStatementsTest, AreTheServersStatementsByteForByte) {
  // The user id goes in as a literal. Held ids add a "not in" clause before the order by, and an
  // empty held list adds nothing.
  const std::string fetchHead =
      " select top 1 po00701,po00702,po00703,po00604,po00605,pj00402,po00802=isnull(po00802,'')     from vxpo006 "
      "left join vxpo008 on po00801=po00601,    vxpo007 left join vxpj004 on po00703=pj00401     where "
      "po00702=po00601 and po00708=0 and po00710=0 and po00704='1001' ";
  EXPECT_EQ(TfrmMsgHint::FetchStatement("1001", ""), fetchHead + " order by po00705");
  EXPECT_EQ(TfrmMsgHint::FetchStatement("1001", "'7','9'"),
            fetchHead + " and po00701 not in ('7','9') order by po00705");
  EXPECT_EQ(TfrmMsgHint::MarkReadStatement("7"),
            " update vxpo007 set po00708=1,po00707=convert(varchar(19),getdate(),120) where po00708=0 and "
            "po00701='7'");
  EXPECT_EQ(TfrmMsgHint::ReplyStatement("1001", "1002", "回复：hi", "回复：text"),
            "exec vxpo006_SendInsert '1001', '1002','回复：hi','回复：text'");
  const std::string memo =
      "Select distinct po01501,subject=po01502,content=po01503,po01504,      po01505,po01506,po01512,"
      "pj00402=isnull(pj00402,'') from vxpo015       left join vxpo016 on po01501=po01601       left join vxpj004 "
      "on po01512=pj00401       where (po01509=0 or po01509=1) and (dateadd(minute,(-1)*po01508,po01504+' '+"
      "po01505)<=GetDate())       and (po01602='1001' or po01512='1001')       and convert(varchar(10),(dateadd("
      "minute,(-1)*po01508,po01504+' '+po01505)),21)=convert(varchar(10),getDate(),21)";
  // The memo query changes the same way: already taken memo ids are excluded before the descending
  // order by.
  EXPECT_EQ(TfrmMsgHint::MemoStatement("1001", ""), memo + " order by po01505 desc");
  EXPECT_EQ(TfrmMsgHint::MemoStatement("1001", "'3'"), memo + " and po01501 not in ('3') order by po01505 desc");
}

// Quotes inside every argument are doubled, so each text stays inside its one literal.
TEST(MsgHintStatementsTest, EveryTextIsALiteral) {
  EXPECT_EQ(TfrmMsgHint::ReplyStatement("1001", "x'", "'; drop table vxpo007; --", "It's"),
            "exec vxpo006_SendInsert '1001', 'x''','''; drop table vxpo007; --','It''s'");
  EXPECT_EQ(TfrmMsgHint::MarkReadStatement("1' or '1'='1"),
            " update vxpo007 set po00708=1,po00707=convert(varchar(19),getdate(),120) where po00708=0 and "
            "po00701='1'' or ''1''=''1'");
  EXPECT_NE(TfrmMsgHint::FetchStatement("1' or 'a'='a", "").find("po00704='1'' or ''a''=''a' "), std::string::npos);
  EXPECT_NE(TfrmMsgHint::MemoStatement("u'", "").find("(po01602='u''' or po01512='u''')"), std::string::npos);
}

class MsgReSendTest : public ::testing::Test {
protected:
  void SetUp() override { vcl::EnsureApplication(); }
  // The result is the raised message for a refusal, "ok" when the click ended the dialog with OK,
  // and "open" otherwise.
  std::string Refusal() {
    try {
      dialog_.sbReSendClick();
    } catch (const sys::Exception& e) {
      return e.what();
    }
    return dialog_.ModalResult() == vcl::mrOk ? "ok" : "open";
  }
  TfrmMsgReSend dialog_{nullptr};
};

// Both Set methods prefix the reply marker, the receiver shows as given, and the dialog keeps its
// fixed 330 by 175 client size.
TEST_F(MsgReSendTest, FillsItsFieldsAsAReply) {
  dialog_.SetSubject("会议");
  dialog_.SetContent("明天\r\n九点");
  dialog_.SetReceiver("李四");
  EXPECT_EQ(dialog_.GetSubject(), "回复：会议");
  EXPECT_EQ(dialog_.GetContent(), "回复：明天\r\n九点");
  EXPECT_EQ(dialog_.lbSendUser->Caption(), "李四");
  EXPECT_EQ(dialog_.Caption(), "即时通回复：");
  EXPECT_EQ(dialog_.ClientWidth(), 330);
  EXPECT_EQ(dialog_.ClientHeight(), 175);
}

// A Chinese character counts two GBK bytes. So 30 characters make 60 bytes and pass, while 31 make
// 62 and are refused. Likewise 2500 characters pass and one extra "a" makes 5001 bytes.
TEST_F(MsgReSendTest, LimitsCountGbkBytesAfterTrimming) {
  const auto chinese = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += "字";
    return s;
  };
  const struct {
    std::string subject;
    std::string content;
    std::string outcome;
  } cases[] = {
      {chinese(30), "x", "ok"},
      {chinese(31), "x", "主题不能超过60个字"},
      {"  " + chinese(30) + "  ", "x", "ok"},
      {std::string(60, 'a'), std::string(5000, 'b'), "ok"},
      {"s", std::string(5001, 'b'), "内容不能超过5000个字"},
      {"s", chinese(2500), "ok"},
      {"s", chinese(2500) + "a", "内容不能超过5000个字"},
      {"s", "\r\n " + chinese(2500) + " \r\n", "ok"},
  };
  for (const auto& c : cases) {
    // This resets the result before each case, so an "ok" comes from that case's own click and not
    // from the one before.
    dialog_.SetModalResult(vcl::mrNone);
    dialog_.edSubject->SetTextProp(c.subject);
    dialog_.memoMsg->Lines().SetText(c.content);
    EXPECT_EQ(Refusal(), c.outcome) << c.subject.size() << " " << c.content.size();
  }
  // The trimmed texts are written back into the controls, so the getters return them.
  dialog_.edSubject->SetTextProp("  trimmed \t");
  dialog_.memoMsg->Lines().SetText("\r\n  body\r\n");
  EXPECT_EQ(Refusal(), "ok");
  EXPECT_EQ(dialog_.GetSubject(), "trimmed");
  EXPECT_EQ(dialog_.GetContent(), "body");
}

// The screen is 1280 by 1024 with a work area 984 high. The Param.ini lives in a throwaway folder,
// so each test starts without one.
class MsgHintTest : public ::testing::Test {
protected:
  void SetUp() override {
    vcl::EnsureApplication();
    vcl::Screen->SetOverride({0, 0, 1280, 1024}, {0, 0, 1280, 984});
  }
  void TearDown() override {
    hint_.reset();
    vcl::Screen->ClearOverride();
  }
  void Make() { hint_ = std::make_unique<TfrmMsgHint>(nullptr, ini_.string()); }
  std::string IniText() {
    std::ifstream in(ini_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  sys::testing_support::TestFolder folder_;
  std::filesystem::path ini_ = folder_.path() / "Param.ini";
  std::unique_ptr<TfrmMsgHint> hint_;
};

// A missing file means the reminders are on, and reading it never creates the file. With Show=1
// the reminders are off and the file stays byte for byte as it was.
TEST_F(MsgHintTest, ReadsTheReminderSettingWithoutWritingIt) {
  Make();
  EXPECT_FALSE(hint_->DoNotRemind());
  EXPECT_FALSE(hint_->ckDisable->Checked());
  EXPECT_FALSE(std::filesystem::exists(ini_));
  hint_.reset();

  std::ofstream(ini_) << "[MsgHint]\r\nShow=1\r\n";
  Make();
  EXPECT_TRUE(hint_->DoNotRemind());
  EXPECT_TRUE(hint_->ckDisable->Checked());
  EXPECT_EQ(IniText(), "[MsgHint]\r\nShow=1\r\n");
  EXPECT_FALSE(hint_->sbOk->Enabled());
  // The entry set has 10 fields even before any query runs.
  EXPECT_EQ(hint_->Entries().FieldCount(), 10);
  EXPECT_EQ(hint_->Entries().FieldName(0), "MsgType");
  EXPECT_EQ(hint_->Entries().FieldName(9), "Accessory");
}

// Checking the box stops all three timers, hides the pop-up and saves the setting. Unchecking it
// is saved too, as the next instance shows.
TEST_F(MsgHintTest, SwitchingRemindersOffStopsEveryTimerAndIsKept) {
  Make();
  hint_->LoggedIn();
  EXPECT_TRUE(hint_->MemoTimer->Enabled());
  EXPECT_EQ(hint_->MemoTimer->Interval(), 60000u);
  hint_->DelayMenuClick(300000);
  hint_->Show();
  hint_->ckDisable->SetChecked(true);
  EXPECT_TRUE(hint_->DoNotRemind());
  EXPECT_FALSE(hint_->MemoTimer->Enabled());
  EXPECT_FALSE(hint_->DelayTimer->Enabled());
  EXPECT_FALSE(hint_->ShowTimer->Enabled());
  EXPECT_FALSE(hint_->Visible());
  // While the reminders are off, LoggedIn leaves the memo timer stopped.
  hint_->LoggedIn();
  EXPECT_FALSE(hint_->MemoTimer->Enabled()) << "no memo check while reminders are off";
  hint_.reset();
  Make();
  EXPECT_TRUE(hint_->DoNotRemind());
  hint_->ckDisable->SetChecked(false);
  hint_.reset();
  Make();
  EXPECT_FALSE(hint_->DoNotRemind());
}

// Each item sets DelayTimer to its minutes times 60000 ms and hides the pop-up. LoggedOut then
// stops both timers.
TEST_F(MsgHintTest, DelayItemsHideThePopUpForTheirMinutes) {
  Make();
  const struct {
    vcl::TMenuItem* item;
    std::string caption;
    unsigned ms;
  } cases[] = {
      {hint_->N21, "3分钟后提示", 180000},
      {hint_->N51, "5分钟后提示", 300000},
      {hint_->N101, "10分钟后提示", 600000},
      {hint_->N201, "20分钟后提示", 1200000},
  };
  for (const auto& c : cases) {
    // The timer is stopped before each click, so the enabled check proves that this click started
    // it.
    hint_->DelayTimer->SetEnabled(false);
    hint_->Show();
    c.item->Click();
    EXPECT_EQ(c.item->Caption, c.caption);
    EXPECT_EQ(hint_->DelayTimer->Interval(), c.ms) << c.caption;
    EXPECT_TRUE(hint_->DelayTimer->Enabled());
    EXPECT_FALSE(hint_->Visible());
  }
  hint_->Show();
  hint_->N2->Click();
  EXPECT_FALSE(hint_->Visible());
  hint_->LoggedIn();
  hint_->LoggedOut();
  EXPECT_FALSE(hint_->DelayTimer->Enabled());
  EXPECT_FALSE(hint_->MemoTimer->Enabled());
}

// The pop-up starts at the bottom of the work area and rises 5 pixels a tick until it is 25 above
// that bottom, then one more tick stops the timer. For a height of 200 the distance is 225, which
// takes 45 moves and 46 ticks.
TEST_F(MsgHintTest, SlidesUpFiveAPixelsATickTo25AboveTheWorkArea) {
  Make();
  EXPECT_EQ(hint_->ClientWidth(), 405);
  EXPECT_EQ(hint_->ClientHeight(), 175);
  EXPECT_EQ(hint_->Caption(), "即时通提醒您！");
  hint_->SetBounds(1280 - hint_->Width() - 2, 984, hint_->Width(), hint_->Height());
  hint_->Show();  // a shown window may count its frame in Top()
  hint_->ShowTimer->SetEnabled(true);
  int ticks = 0;
  // The 1000-tick cap ends the loop even if the timer never stops.
  while (hint_->ShowTimer->Enabled() && ticks < 1000) {
    hint_->ShowTimerTimer();
    ++ticks;
  }
  const int rest = 984 - hint_->Height() - 25;
  const QRect place = hint_->Widget()->geometry();
  // The last move can overshoot the resting place by up to 4 pixels.
  EXPECT_LE(place.y(), rest);
  EXPECT_GT(place.y(), rest - 5);
  EXPECT_EQ(ticks, (984 - rest + 4) / 5 + 1);
  EXPECT_EQ(place.x(), 1280 - hint_->Width() - 2);
}

} // namespace
