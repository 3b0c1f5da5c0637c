// The date and time picker: values of either kind, what it shows, and that
// only the user's changes are reported.
#include "platform/vcl/datetimepicker.h"

#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QTest>

#include "platform/vcl/forms.h"

namespace vcl {
namespace {

// Each test gets a new shown form holding an 80 by 21 picker whose OnChange only counts calls.
class Picker : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(0, 0, 300, 100);
    picker_ = new TDateTimePicker(form_.get());
    picker_->SetParent(form_.get());
    picker_->SetBounds(0, 0, 80, 21);
    picker_->OnChange = [this](TObject*) { ++changes_; };
    form_->Show();
    // Key clicks reach the editor only once its window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
  }
  std::unique_ptr<TForm> form_;
  TDateTimePicker* picker_ = nullptr;
  int changes_ = 0;
};

// Each value is shown by both kinds, and switching kind must keep the whole value.
TEST_F(Picker, KeepsDaysAndTimeOfDayOfEitherSign) {
  const struct {
    double value;
    const char* date;
    const char* time;
  } cases[] = {
      {45000.5, "2023-03-15", "12:00:00"},
      {0.0, "1899-12-30", "00:00:00"},
      {-1.25, "1899-12-29", "06:00:00"},
      {45000.9999999999, "2023-03-16", "00:00:00"},  // rounds to the next day's midnight
      {2.0 + (13 * 3600 + 5 * 60 + 9) / 86400.0, "1900-01-01", "13:05:09"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    picker_->SetKind(dtkDate);
    picker_->SetDateTime(c.value);
    EXPECT_EQ(picker_->Editor()->text().toStdString(), c.date);
    picker_->SetKind(dtkTime);
    EXPECT_EQ(picker_->Editor()->text().toStdString(), c.time);
    // The tolerance covers the millisecond rounding in ToQt.
    EXPECT_NEAR(picker_->DateTime(), c.value, 1e-6);
  }
  picker_->SetDateTime(-1.25);
  EXPECT_DOUBLE_EQ(picker_->Date(), -1);
  EXPECT_DOUBLE_EQ(picker_->Time(), 0.25);
  picker_->SetTime(0.5);
  EXPECT_DOUBLE_EQ(picker_->DateTime(), -1.5);
  picker_->SetDate(45000.75);
  EXPECT_DOUBLE_EQ(picker_->DateTime(), 45000.5);
  // Every change here came from code, so OnChange must not have run.
  EXPECT_EQ(changes_, 0);
}

TEST_F(Picker, TimeKindTypesSectionsAndReportsUserChanges) {
  picker_->SetKind(dtkTime);
  picker_->SetDateTime(45000 + 9.0 / 24);
  EXPECT_FALSE(picker_->Editor()->calendarPopup());
  // The hour text is selected, so typing replaces it.
  picker_->Editor()->setSelectedSection(QDateTimeEdit::HourSection);
  QTest::keyClicks(picker_->Editor(), "17");
  EXPECT_EQ(picker_->Editor()->text().toStdString(), "17:00:00");
  EXPECT_NEAR(picker_->DateTime(), 45000 + 17.0 / 24, 1e-9);
  // Typing may report each keystroke (1, then 17), so only a lower bound is checked.
  EXPECT_GE(changes_, 1);
  const int typed = changes_;
  picker_->Editor()->setCurrentSection(QDateTimeEdit::HourSection);
  // One arrow step changes the value once and reports exactly one change.
  QTest::keyClick(picker_->Editor(), Qt::Key_Up);
  EXPECT_EQ(picker_->Editor()->text().toStdString(), "18:00:00");
  EXPECT_EQ(changes_, typed + 1);
}

}  // namespace
}  // namespace vcl
