// The lunar calendar control: geometry on colour bands of a grab, clicks,
// navigation and the May 2024 grid.
#include "tools/controls/cn_calendar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "platform/vcl/forms.h"

using namespace vcl;

namespace {

// Converts a control colour to the QRgb a grabbed pixel has, so the two compare directly.
QRgb Rgb(TColor c) {
  const gdi::COLORREF r = ColorToRGB(c);
  return qRgb(gdi::GetRValue(r), gdi::GetGValue(r), gdi::GetBValue(r));
}
// The colour a pixel takes under InvertEllipse: each channel flipped.
QRgb Inverted(QRgb c) { return qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c)); }

class ControlsCalendar : public ::testing::Test {
 protected:
  // The calendar keeps its default 315 by 165 size, and the wait for an active window lets clicks
  // and grabs reach it.
  void SetUp() override {
    EnsureApplication();
    form_ = new TForm(nullptr);
    form_->SetBounds(60, 60, 400, 260);
    cal_ = new TCnCalendar(form_);
    cal_->SetParent(form_);
    cal_->SetBounds(20, 20, 315, 165);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
  }
  void TearDown() override { delete form_; }
  // A click at a point of the client area (inside BorderWidth).
  void ClickAt(int x, int y) {
    // Adds the 2-pixel BorderWidth, since the widget takes control coordinates.
    QTest::mouseClick(cal_->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(x + 2, y + 2));
  }
  QImage Grab() {
    // Pending paints run first so the grab shows the current state; RGB32 makes pixel() values
    // comparable with qRgb.
    QApplication::processEvents();
    return cal_->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Fixes Now and Date at 8 May 2024 10:30, a Wednesday, so today's cell and the grid start are
  // known.
  sys::ScopedClock clock_{sys::EncodeDateTime(2024, 5, 8, 10, 30, 0, 0)};
  TForm* form_ = nullptr;
  TCnCalendar* cal_ = nullptr;
};

// Behaviour 14.
TEST_F(ControlsCalendar, DefaultGeometryOnColourBands) {
  // (165 - 25) / 8 = 17 and 315 / 7 = 45.
  EXPECT_EQ(cal_->RowHeight(), 17);
  EXPECT_EQ(cal_->ColWidth(), 45);
  EXPECT_EQ(cal_->BorderWidth(), 2);
  // 1 May 2024 is a Wednesday, so the grid starts three days back on Sunday 28 April.
  EXPECT_EQ(cal_->FirstDate(), sys::EncodeDate(2024, 4, 28));
  const QImage img = Grab();
  auto at = [&](int x, int y) { return img.pixel(x + 2, y + 2); };
  EXPECT_EQ(at(1, 1), Rgb(0xD9CDC1)) << "header";
  EXPECT_EQ(at(1, 25), qRgb(0, 0, 0)) << "line under the header";
  EXPECT_EQ(at(1, 26), Rgb(0xF083F3)) << "weekday band from 26";
  EXPECT_EQ(at(1, 41), Rgb(0xF083F3)) << "to 41";
  for (int j = 0; j < 5; ++j) {
    // Row j starts at 42 + 17j; x 1 lies in the Sunday column and x 46 in Monday's.
    const int top = 42 + 17 * j;
    EXPECT_EQ(at(1, top), Rgb(0xFDCAD1)) << "row " << j << ": Sunday is odd";
    EXPECT_EQ(at(46, top), Rgb(0xF0F3B6)) << "row " << j << ": Monday is even";
  }
  // Row 5 spans 127 to 143, and the footer starts at 161 - 17 = 144.
  EXPECT_EQ(at(1, 143), Rgb(0xFDCAD1)) << "the last row ends at 143";
  EXPECT_EQ(at(1, 144), qRgb(0, 0, 0)) << "footer line at 144";
  EXPECT_EQ(at(1, 146), Rgb(0xD9CDC1)) << "footer";

  // Only the current day's cell is ringed: 8 May is row 1, column 3.
  const int l = 3 * 45, t = 42 + 17;
  // The cell's left is 135 and top 59; 2 pixels in and 8 down lies inside the ellipse, and
  // Wednesday, DayOfWeek 4, has the even colour.
  EXPECT_EQ(at(l + 2, t + 8), Inverted(Rgb(0xF0F3B6)));
  EXPECT_EQ(at(l + 45 + 2, t + 8), Rgb(0xFDCAD1));
  EXPECT_EQ(at(l - 45 + 2, t + 8), Rgb(0xFDCAD1));
  EXPECT_EQ(at(l + 2, t + 17 + 8), Rgb(0xF0F3B6));
  EXPECT_EQ(at(l + 1, t), Rgb(0xF0F3B6)) << "the cell's corner is outside the ellipse";
}

TEST_F(ControlsCalendar, MayTwentyTwentyFourGridAndLunarTexts) {
  // The 42 cells end on 8 June 2024.
  EXPECT_EQ(cal_->FirstDate() + 41, sys::EncodeDate(2024, 6, 8));
  // 8 May 2024 is the first day of a lunar month, so the month's name is shown.
  EXPECT_EQ(TCnCalendar::LunarText(sys::EncodeDate(2024, 5, 8)), "四月");
  EXPECT_EQ(TCnCalendar::LunarText(sys::EncodeDate(2024, 5, 7)), "廿九");
  EXPECT_EQ(TCnCalendar::LunarText(sys::EncodeDate(2024, 6, 6)), "五月");
  EXPECT_EQ(TCnCalendar::LunarText(sys::EncodeDate(2051, 1, 1)), " ");
}

TEST_F(ControlsCalendar, ClicksSelectDaysAndIgnoreTheWeekdayBand) {
  // Each row resets the display to May 2024, clicks, and checks the selected day and how many
  // OnChange calls arrived.
  std::vector<TObject*> changes;
  cal_->OnChange = [&](TObject* s) { changes.push_back(s); };
  struct Row {
    int x, y;
    sys::TDateTime expect;
    bool change;
  } rows[] = {
      {22, 50, sys::EncodeDate(2024, 4, 28), true},   // first cell
      {3 * 45 + 20, 59 + 8, sys::EncodeDate(2024, 5, 8), true},
      {6 * 45 + 20, 42 + 5 * 17 + 8, sys::EncodeDate(2024, 6, 8), true},  // moves the display to June
      {100, 30, sys::EncodeDate(2024, 6, 8), false},  // weekday band: nothing
  };
  // The weekday-band row keeps the previous row's selection, 8 June, and fires nothing.
  for (const Row& r : rows) {
    changes.clear();
    cal_->SetDisplayDate(sys::EncodeDate(2024, 5, 8));
    ClickAt(r.x, r.y);
    EXPECT_EQ(std::floor(cal_->CurrDate()), r.expect) << r.x << "," << r.y;
    EXPECT_EQ(changes.size(), r.change ? 1u : 0u);
    if (r.change) {
      EXPECT_EQ(changes[0], cal_);
    }
  }
  EXPECT_EQ(sys::MonthOf(cal_->DisplayDate()), 5);
  // y 150 is past row 5, so this is a footer click; x 300 falls in the right text and shows the
  // selected date's month, June.
  ClickAt(300, 150);
  EXPECT_EQ(sys::MonthOf(cal_->DisplayDate()), 6) << "right footer text: the current date's month";
  // x 10 falls in today's text, which brings back May.
  ClickAt(10, 150);
  EXPECT_EQ(sys::MonthOf(cal_->DisplayDate()), 5) << "left footer text: today's month";
  EXPECT_EQ(std::floor(cal_->CurrDate()), sys::EncodeDate(2024, 6, 8)) << "the current date stays";
}

TEST_F(ControlsCalendar, NavigationMovesByCalendarMonthWithTheDayClamped) {
  struct Row {
    int y, m, d;
    int action;  // 0 next, 1 previous, 2 menu month 2, 3 year 2023
    int ey, em, ed;
  } rows[] = {
      {2023, 1, 31, 0, 2023, 2, 28}, {2023, 3, 1, 1, 2023, 2, 1}, {2023, 12, 15, 0, 2024, 1, 15},
      {2024, 1, 30, 2, 2024, 2, 29}, {2024, 2, 29, 3, 2023, 2, 28}, {2024, 1, 10, 2, 2024, 2, 10},
  };
  // For example 30 January 2024 with menu month 2 gives 29 February, and 29 February 2024 with
  // year 2023 gives 28 February 2023.
  for (const Row& r : rows) {
    cal_->SetDisplayDate(sys::EncodeDate(r.y, r.m, r.d));
    switch (r.action) {
      case 0: cal_->RightButton()->OnClick(cal_->RightButton()); break;
      case 1: cal_->LeftButton()->OnClick(cal_->LeftButton()); break;
      // Item 1 is the "2 月" entry with Tag 2.
      case 2: cal_->MonthMenu()->Items()->Items(1)->Click(); break;
      default: EXPECT_TRUE(cal_->YearUpDownChanging(2023)); break;
    }
    EXPECT_EQ(cal_->DisplayDate(), sys::EncodeDate(r.ey, r.em, r.ed)) << r.y << "-" << r.m << "-" << r.d << " " << r.action;
  }
  // Year 0 is refused.
  EXPECT_FALSE(cal_->YearUpDownChanging(0));
  EXPECT_EQ(cal_->MonthMenu()->Items()->Count(), 12);
  EXPECT_EQ(cal_->MonthMenu()->Items()->Items(11)->Caption, "12 月");
  // A click on the year opens the up-down.
  cal_->SetDisplayDate(sys::EncodeDate(2024, 5, 8));
  const int wy = gdi::MeasureText(cal_->Font()->LogFont(), "2000年").cx;
  const int wm = gdi::MeasureText(cal_->Font()->LogFont(), "12月").cx;
  // Two pixels right of the header text's estimated left edge lands in the year zone; y 12 is in
  // the header.
  ClickAt((315 - wy - wm) / 2 + 2, 12);
  ASSERT_NE(cal_->YearUpDown(), nullptr);
  EXPECT_EQ(cal_->YearUpDown()->Position(), 2024);
  // The step goes through OnChangingEx, so YearUpDownChanging(2025) moves the display.
  cal_->YearUpDown()->Step(btNext);
  EXPECT_EQ(sys::YearOf(cal_->DisplayDate()), 2025);
  // A click on the first day cell closes the year editor before selecting the day.
  ClickAt(22, 50);
  EXPECT_EQ(cal_->YearUpDown(), nullptr) << "the next click closes the year editor";
  // A click on the month text pops the month menu up at the control's top edge.
  ClickAt((315 - wy - wm) / 2 + wy + wm / 2, 12);
  QMenu* menu = cal_->MonthMenu()->ShownMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
  EXPECT_EQ(menu->actions().size(), 12);
  EXPECT_EQ(menu->actions()[4]->text(), QStringLiteral("5 月"));
  menu->close();
  // Defaults are decimal strings of the initial colours.
  EXPECT_EQ(TCnCalendar::ClassPublished().Find("OddColor")->Default, std::to_string(0xFDCAD1));
}

}  // namespace
