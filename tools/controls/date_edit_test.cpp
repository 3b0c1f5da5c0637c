// The date edit: the typing assistant on a real form, the date functions,
// and the shared calendar pop-up.
#include "tools/controls/date_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QTest>

#include "platform/base/exception.h"
#include "platform/vcl/forms.h"

using namespace vcl;

namespace {

// A fixed today: ScopedClock here and in the fixture makes every today-based result the same on
// each run.
const sys::TDateTime kToday = sys::EncodeDate(2026, 12, 12);

TEST(ControlsDateFunctions, DayCountValidDaySeparatorAndConversion) {
  // 1900 is divisible by 100 but not by 400, so it gets 28; 2000 is divisible by 400, so it gets
  // 29.
  EXPECT_EQ(TVXDateEdit::DayCount("1900-02-01"), 28);
  EXPECT_EQ(TVXDateEdit::DayCount("2000-02-01"), 29);
  EXPECT_EQ(TVXDateEdit::DayCount("2023-04-01"), 30);
  EXPECT_EQ(TVXDateEdit::DayCount("2023-05-01"), 31);
  // Months outside 1..12 raise the shared error text instead of returning a count.
  for (const char* bad : {"2023-13-01", "2023-00-01"}) {
    try {
      TVXDateEdit::DayCount(bad);
      FAIL() << bad;
    } catch (const sys::Exception& e) {
      EXPECT_STREQ(e.what(), "日期格式错误");
    }
  }
  // Days beyond the month's last are clamped; 2024 is a leap year, so 30 becomes 29.
  EXPECT_EQ(TVXDateEdit::ValidDay("2023-02-31"), "2023-02-28");
  EXPECT_EQ(TVXDateEdit::ValidDay("2024-02-30"), "2024-02-29");
  EXPECT_EQ(TVXDateEdit::ValidDay("2023-04-30"), "2023-04-30");

  sys::ScopedClock clock(kToday);
  struct Row {
    const char* format;
    const char* separator;
  } formats[] = {{"yyyy-mm-dd", "-"}, {"yyyy/mm/dd", "/"}, {"dd.mm.yyyy", "."}, {"yyyymmdd", ""}, {"yyyy年m月d日", "年"}};
  for (const Row& r : formats) {
    sys::FormatSettings s = sys::GetFormatSettings();
    s.ShortDateFormat = r.format;
    s.DateSeparator = r.separator[0] ? r.separator[0] : '-';
    sys::ScopedFormatSettings scoped(s);
    // Whatever the format, StrToDateEx below still reads year, month, day in order.
    EXPECT_EQ(GetDateSeparator(), r.separator) << r.format;
    // Whatever the system's format, texts are year, month, day.
    EXPECT_EQ(StrToDateEx("2023.5.6"), sys::EncodeDate(2023, 5, 6)) << r.format;
    EXPECT_EQ(StrToDateEx("2023-05-06"), sys::EncodeDate(2023, 5, 6)) << r.format;
    EXPECT_EQ(StrToDateEx("2023年5月6"), sys::EncodeDate(2023, 5, 6)) << r.format;
  }
  // Each text fails a different check: empty input, missing parts, an empty part, an impossible
  // day, a character after the day, no digits, and a part longer than nine digits.
  for (const char* bad : {"", "2023", "2023-5", "2023--5-6", "2023-2-30", "6/5/2023x", "abc",
                          "2023-5-99999999999", "99999999999-5-6"})
    EXPECT_THROW(StrToDateEx(bad), sys::EConvertError) << bad;
  // Today is in 2026, so the two-digit 23 resolves to 2023.
  EXPECT_EQ(StrToDateEx("23-5-6"), sys::EncodeDate(2023, 5, 6)) << "two-digit years take the century window";
}

class ControlsDateEditForm : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    // Exceptions raised by key handlers reach the application handler and are collected, so a row
    // can expect exactly one.
    EnsureApplication()->OnException = [this](TObject*, const std::exception& e) { errors_.push_back(e.what()); };
    form_ = new TForm(nullptr);
    form_->SetBounds(30, 30, 320, 200);
    edit_ = new TVXDateEdit(form_);
    edit_->SetParent(form_);
    edit_->SetBounds(10, 10, 150, 21);
    // A second edit gives focus somewhere to go for Enter and for the focus round trip.
    other_ = new TVXDateEdit(form_);
    other_->SetParent(form_);
    other_->SetBounds(10, 40, 150, 21);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
    Focus(edit_);
  }
  void TearDown() override {
    delete form_;
    EnsureApplication()->OnException = nullptr;
    Screen->ClearOverride();
  }
  static void Focus(TWinControl* c) {
    c->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->Focused(); }));
  }
  void Prepare(const std::string& text, int caret) {
    // Writes the line edit directly, bypassing SetDate, so each row starts from exactly this text
    // and caret.
    edit_->Edit()->setText(QString::fromStdString(text));
    edit_->SetSelStart(caret);
  }

  sys::ScopedClock clock_{kToday};
  std::vector<std::string> errors_;
  TForm* form_ = nullptr;
  TVXDateEdit* edit_ = nullptr;
  TVXDateEdit* other_ = nullptr;
};

// Behaviour 7: the typing assistant.
TEST_F(ControlsDateEditForm, TypingAssistantTable) {
  struct Row {
    const char* text;
    int caret;
    Qt::Key key;
    const char* expect;
    int expectCaret;
    bool error;
  };
  // Each row holds the starting text and caret, the key clicked, the expected text and caret, and
  // whether the error is raised.
  const Row rows[] = {
      {"", 0, Qt::Key_1, "1999-01-01", 1, false},
      {"", 0, Qt::Key_0, "", 0, false},
      {"", 0, Qt::Key_A, "", 0, false},
      {"", 0, Qt::Key_3, "3026-12-12", 1, false},
      {"2026-05-01", 0, Qt::Key_1, "1826-05-01", 1, false},
      {"2926-05-01", 0, Qt::Key_1, "1926-05-01", 1, false},
      {"2026-05-01", 0, Qt::Key_0, "2026-05-01", 0, false},
      {"2026-05-01", 0, Qt::Key_7, "7026-05-01", 1, false},
      {"1926-05-01", 1, Qt::Key_5, "1926-05-01", 1, false},
      {"1926-05-01", 1, Qt::Key_8, "1826-05-01", 2, false},
      {"1926-05-01", 1, Qt::Key_7, "1766-05-01", 2, false},
      {"1996-05-01", 1, Qt::Key_7, "1796-05-01", 2, false},
      {"1912-05-01", 1, Qt::Key_7, "1762-05-01", 2, false},
      {"2026-05-01", 1, Qt::Key_3, "2326-05-01", 2, false},
      {"1712-03-05", 2, Qt::Key_5, "1752-10-05", 3, false},
      {"1782-03-05", 2, Qt::Key_5, "1752-10-05", 3, false},
      {"1795-03-05", 2, Qt::Key_5, "1755-03-05", 3, false},
      {"1712-11-05", 2, Qt::Key_5, "1752-11-05", 3, false},
      {"1712-03-05", 2, Qt::Key_3, "1712-03-05", 2, false},
      {"1650-01-01", 2, Qt::Key_7, "1650-01-01", 2, true},
      {"1759-01-01", 3, Qt::Key_2, "1752-10-01", 5, false},
      {"1759-01-01", 3, Qt::Key_1, "1759-01-01", 3, false},
      {"2023-11-15", 3, Qt::Key_7, "2027-11-15", 5, false},
      {"2023-01-31", 6, Qt::Key_2, "2023-02-28", 8, false},
      {"2023-01-15", 6, Qt::Key_0, "2023-01-15", 6, false},
      {"2023-11-15", 6, Qt::Key_4, "2023-11-15", 6, false},
      {"2023-05-15", 5, Qt::Key_1, "2023-10-15", 6, false},
      {"2023-02-15", 5, Qt::Key_1, "2023-12-15", 6, false},
      {"2023-11-15", 5, Qt::Key_0, "2023-01-15", 6, false},
      {"2023-11-15", 5, Qt::Key_2, "2023-11-15", 5, false},
      {"1752-11-15", 5, Qt::Key_0, "1752-11-15", 5, false},
      {"2024-02-09", 8, Qt::Key_1, "2024-02-19", 9, false},
      {"2023-04-15", 8, Qt::Key_3, "2023-04-30", 9, false},
      {"2023-05-15", 8, Qt::Key_3, "2023-05-30", 9, false},
      {"2023-05-01", 8, Qt::Key_3, "2023-05-31", 9, false},
      {"2023-02-15", 8, Qt::Key_3, "2023-02-15", 8, false},
      {"2023-02-19", 8, Qt::Key_2, "2023-02-28", 9, false},
      {"2023-02-15", 8, Qt::Key_2, "2023-02-15", 9, false},
      {"2023-03-15", 8, Qt::Key_2, "2023-03-25", 9, false},
      {"2023-03-10", 8, Qt::Key_0, "2023-03-01", 9, false},
      {"2023-02-25", 9, Qt::Key_9, "2023-02-25", 9, false},
      {"2024-02-25", 9, Qt::Key_9, "2024-02-29", 10, false},
      {"2023-04-30", 9, Qt::Key_1, "2023-04-30", 9, false},
      {"2023-05-30", 9, Qt::Key_1, "2023-05-31", 10, false},
      {"2023-03-05", 4, Qt::Key_1, "2023-03-05", 5, false},
      {"2023-03-05", 7, Qt::Key_1, "2023-03-05", 8, false},
      {"2023-03-05", 3, Qt::Key_Backspace, "2023-03-05", 3, false},
      {"2023-03-05", 3, Qt::Key_Delete, "2023-03-05", 3, false},
      {"2023-03-05", 3, Qt::Key_X, "2023-03-05", 3, false},
      {"2023-03-05", 3, Qt::Key_Right, "2023-03-05", 5, false},
      {"2023-03-05", 6, Qt::Key_Right, "2023-03-05", 8, false},
      {"2023-03-05", 8, Qt::Key_Left, "2023-03-05", 6, false},
      {"2023-03-05", 5, Qt::Key_Left, "2023-03-05", 3, false},
      {"2023-03-05", 7, Qt::Key_Up, "2023-03-05", 6, false},
      {"2023-03-05", 4, Qt::Key_Down, "2023-03-05", 5, false},
  };
  for (const Row& r : rows) {
    // Errors are cleared per row so the count checks only that row's key.
    errors_.clear();
    Prepare(r.text, r.caret);
    QTest::keyClick(edit_->Widget(), r.key);
    EXPECT_EQ(edit_->Edit()->text().toStdString(), r.expect) << r.text << " @" << r.caret << " key " << r.key;
    EXPECT_EQ(edit_->SelStart(), r.expectCaret) << r.text << " @" << r.caret << " key " << r.key;
    // The marked row, a 16xx year whose hundreds cannot be completed, must raise once; every other
    // row must raise nothing.
    EXPECT_EQ(errors_.size(), r.error ? 1u : 0u) << r.text;
    if (r.error && !errors_.empty()) {
      EXPECT_EQ(errors_[0], "日期格式错误");
    }
  }
  // Under another system format the assistant's texts still convert.
  sys::FormatSettings s = sys::GetFormatSettings();
  // A day-first system format: the assistant writes year-first hyphenated text, which StrToDateEx
  // still reads.
  s.ShortDateFormat = "dd/mm/yyyy";
  sys::ScopedFormatSettings scoped(s);
  Prepare("2024-02-09", 8);
  QTest::keyClick(edit_->Widget(), Qt::Key_1);
  EXPECT_EQ(edit_->GetDate(), "2024-02-19");
}

TEST_F(ControlsDateEditForm, EscapeReadOnlyAndSetDate) {
  // Single-digit month and day are accepted and stored as 2023-03-05.
  edit_->SetDate("2023-3-5");
  // Leaving and re-entering makes WMSetFocus record 2023-03-05 as the entry date.
  Focus(other_);
  Focus(edit_);
  edit_->SetSelStart(0);
  QTest::keyClick(edit_->Widget(), Qt::Key_1);
  EXPECT_EQ(edit_->GetDate(), "1823-03-05");
  QTest::keyClick(edit_->Widget(), Qt::Key_Escape);
  EXPECT_EQ(edit_->GetDate(), "2023-03-05") << "Escape brings back the date shown on entry";

  // While read-only the same key must leave the date alone.
  edit_->SetReadOnly(true);
  edit_->SetSelStart(0);
  QTest::keyClick(edit_->Widget(), Qt::Key_1);
  EXPECT_EQ(edit_->GetDate(), "2023-03-05");
  edit_->SetReadOnly(false);

  int keyPresses = 0;
  edit_->OnKeyPress = [&](TObject*, WideChar&) { ++keyPresses; };
  QGuiApplication::clipboard()->setText("x");
  // Ctrl+V with text on the clipboard must neither change the date nor reach OnKeyPress.
  QTest::keyClick(edit_->Widget(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(keyPresses, 0) << "the assistant takes every character";
  EXPECT_EQ(edit_->GetDate(), "2023-03-05");

  try {
    // An impossible day raises the localised message and keeps the previous date.
    edit_->SetDate("2023-02-30");
    FAIL();
  } catch (const sys::Exception& e) {
    EXPECT_STREQ(e.what(), "您输入的日期不正确.");
  }
  EXPECT_EQ(edit_->GetDate(), "2023-03-05");
  edit_->SetDate(" ");
  EXPECT_EQ(edit_->GetDate(), "");
  // A non-date written straight into the line edit reads back as "".
  edit_->Edit()->setText("not a date");
  EXPECT_EQ(edit_->GetDate(), "") << "GetDate never raises";
  // Built under the fixture's clock, so its today is the fixed date.
  TVXDateEdit fresh(form_);
  EXPECT_EQ(fresh.GetDate(), "2026-12-12") << "a new edit shows today";
}

// Behaviour 6 for the date edit: Enter moves on whether or not TabStop is on.
TEST_F(ControlsDateEditForm, EnterAlwaysMovesOn) {
  // TabStop is off for this edit, yet Enter still moves focus to the other edit.
  edit_->SetTabStop(false);
  Focus(edit_);
  QTest::keyClick(edit_->Widget(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), other_->Widget());
}

// Behaviour 8 for the date pop-up.
TEST_F(ControlsDateEditForm, CalendarPopupChoosesEscapesAndSurvivesItsEdit) {
  // A fixed 1024 by 768 work area leaves room below the edit, so the pop-up opens there.
  Screen->SetOverride({0, 0, 1024, 768}, {0, 0, 1024, 768});
  edit_->SetDate("2024-05-08");
  // Calling OnClick directly runs ButtonClick just as a click would.
  edit_->Button()->OnClick(edit_->Button());
  TKWPopupForm* popup = TKWPopupForm::Instance();
  ASSERT_TRUE(QTest::qWaitForWindowActive(popup->Widget()));
  EXPECT_EQ(popup->ServedEdit(), edit_);
  EXPECT_EQ(popup->Calendar()->Date(), sys::EncodeDate(2024, 5, 8));
  EXPECT_EQ(popup->Width(), 267);
  EXPECT_EQ(popup->Height(), 153);
  const TPoint o = edit_->ClientOrigin();
  // Opened below the edit: left at the client origin, top at the origin plus the edit's height.
  EXPECT_EQ(popup->Left(), o.x);
  EXPECT_EQ(popup->Top(), o.y + edit_->Height());

  popup->Calendar()->Calendar()->setSelectedDate(QDate(2024, 5, 20));
  // Enter in the calendar chooses: the form closes, and the edit receives the date and the focus.
  QTest::keyClick(popup->Calendar()->Calendar(), Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->Visible(); }));
  EXPECT_EQ(edit_->GetDate(), "2024-05-20");
  EXPECT_TRUE(QTest::qWaitFor([&] { return edit_->Focused(); }));

  edit_->Button()->OnClick(edit_->Button());
  ASSERT_TRUE(QTest::qWaitForWindowActive(popup->Widget()));
  popup->Calendar()->SetDate(sys::EncodeDate(2020, 1, 1));
  // Escape closes without writing the date shown in the calendar.
  QTest::keyClick(popup->Calendar()->Widget(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->Visible(); }));
  EXPECT_EQ(edit_->GetDate(), "2024-05-20") << "Escape leaves the date";

  // Near the right and bottom edges it opens above and right-aligned (less 5).
  Screen->SetOverride({0, 0, o.x + 200, o.y + 120}, {0, 0, o.x + 200, o.y + 120});
  // The area now ends 200 pixels right of and 120 below the edit's origin, too little for the 267
  // by 153 pop-up.
  edit_->Button()->OnClick(edit_->Button());
  EXPECT_EQ(popup->Top(), o.y - 153 - 5);
  EXPECT_EQ(popup->Left(), o.x + edit_->Width() - 267 - 5);

  // The served edit goes while the pop-up is open: choosing writes nowhere.
  delete edit_;
  // Deleting the edit sends Notification, which clears ServedEdit and hides the pop-up.
  edit_ = nullptr;
  EXPECT_EQ(popup->ServedEdit(), nullptr);
  popup->Calendar()->Calendar()->setSelectedDate(QDate(2024, 6, 1));
  // Choosing with no served edit only closes the pop-up and raises nothing.
  QTest::keyClick(popup->Calendar()->Calendar(), Qt::Key_Return);
  EXPECT_FALSE(popup->Visible());
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
