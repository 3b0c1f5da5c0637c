// The task calendar on the offscreen platform: records drawn in their days'
// cells (read from a recording Dc), selecting days with the mouse and keys,
// and committing typed values with the messages that refuse bad ones.
#include "tools/views/prj_calendar.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>

#include "platform/base/numbers.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tools/controls/vx_edit.h"

namespace KWPrjStruct {
namespace {

// March n of 2024; 1 March is a Friday.
TDateTime March(int n) { return sys::EncodeDate(2024, 3, 1) + n - 1; }
int MarchDay(TDateTime d) { return static_cast<int>(d - March(1)) + 1; }

// What one cell shows below its day band.
struct Shown {
  gdi::COLORREF fill = 0;
  std::string text;
  friend bool operator==(const Shown&, const Shown&) = default;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
  return os << "fill " << std::hex << s.fill << std::dec << " \"" << s.text << "\"";
}

class TaskCalendar : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::EnsureApplication();
    previous_ = vcl::SetMessageBoxHandler([this](const vcl::MessageBoxRequest& r) {
      messages_.push_back(r.Caption + "|" + r.Text);
      return vcl::IDOK;
    });
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 640, 480);
    cal_ = new TPrjCalendar(form_);
    cal_->SetParent(form_);
    cal_->SetBounds(0, 0, 600, 460);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
    QApplication::processEvents();
    ASSERT_GE(grid()->ClientWidth(), 7 * 77);
    ASSERT_GE(grid()->ClientHeight(), 6 * 65);
    grid()->SetDefaultColWidth(76);
    grid()->SetDefaultRowHeight(64);
    // The page of 3 March to 13 April: March n lies in cell index n - 3.
    cal_->SetDate(March(5));
  }
  void TearDown() override {
    delete form_;
    vcl::SetMessageBoxHandler(previous_);
  }
  TCaleGrid* grid() { return cal_->Grid(); }
  QWidget* Viewport() { return static_cast<QAbstractScrollArea*>(grid()->Widget())->viewport(); }
  QPoint CentreOf(int marchDay) {
    const int n = static_cast<int>(March(marchDay) - grid()->FirstDate());
    const gdi::TRect r = grid()->CellRect(n % 7, n / 7);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  void AddMarch(int from, int to, double value) {
    for (int d = from; d <= to; ++d) cal_->AddDailyPlan(100 + d, March(d), value, wdWork);
  }

  // The value areas of the page by March day: the last fill there and the
  // value text.
  std::map<int, Shown> Values() {
    gdi::MetafileDc dc;
    grid()->PaintTo(dc);
    std::map<int, Shown> out;
    for (int r = 0; r < 6; ++r) {
      for (int c = 0; c < 7; ++c) {
        const gdi::TRect cell = grid()->CellRect(c, r);
        Shown s;
        for (const auto& rec : dc.Records()) {
          if (rec.kind == gdi::RecordKind::FillRect && rec.rect.Top == cell.Top + 13 && rec.rect.Left == cell.Left)
            s.fill = rec.attrs.brush.color;
          if (rec.kind == gdi::RecordKind::TextOut && rec.p1.x == cell.Left + 2 && rec.p1.y > cell.Top + 13 &&
              rec.p1.y < cell.Bottom)
            s.text = rec.text;
        }
        if (s != Shown{}) out[MarchDay(grid()->CellDate(c, r))] = s;
      }
    }
    return out;
  }
  gdi::COLORREF Rgb(TColor c) { return gdi::ColorToRGB(c); }

  vcl::MessageBoxHandler previous_;
  std::vector<std::string> messages_;
  vcl::TForm* form_ = nullptr;
  TPrjCalendar* cal_ = nullptr;
};

// ---------------------------------------------------------------- mapping

TEST_F(TaskCalendar, TaskCalendarMapping) {
  EXPECT_EQ(grid()->FirstDate(), March(3));
  EXPECT_EQ(grid()->LastDate(), March(3) + 41);
  EXPECT_EQ(cal_->ScrollBar()->Width(), 17) << "the vertical bar at its standard width";
  EXPECT_EQ(cal_->ScrollBar()->Position(), static_cast<int>(March(5) - kFirstScrollDay) / 7);
  EXPECT_TRUE(Values().empty()) << "no records, no values";

  // Completed up to 3 March when the records arrive: those days count as
  // completed whatever type they were added with.
  cal_->SetCompDate(March(3));
  for (int d = 1; d <= 10; ++d) cal_->AddDailyPlan(100 + d, March(d), d * 1.5, d == 6 ? wdRest : wdWork);
  cal_->SetDate(March(1));  // the page of 25 February
  const Shown comp{Rgb(cal_->CompBackColor()), ""}, work{Rgb(cal_->TaskColor()), ""},
      rest{Rgb(cal_->TaskRestColor()), ""};
  auto with = [](Shown s, const char* text) { return s.text = text, s; };
  EXPECT_EQ(Values(), (std::map<int, Shown>{{1, with(comp, "1.5000")},
                                            {2, with(comp, "3.0000")},
                                            {3, with(comp, "4.5000")},
                                            {4, with(work, "6.0000")},
                                            {5, with(work, "7.5000")},
                                            {6, with(rest, "9.0000")},
                                            {7, with(work, "10.5000")},
                                            {8, with(work, "12.0000")},
                                            {9, with(work, "13.5000")},
                                            {10, with(work, "15.0000")}}));

  // Replacing keeps the type passed; an unknown key changes nothing.
  cal_->ReplaceDailyPlan(102, March(2), 7, wdWork);
  cal_->ReplaceDailyPlan(999, March(2), 8, wdRest);
  EXPECT_EQ(Values()[2], with(work, "7.0000"));
  EXPECT_EQ(cal_->GetDailyPlan(102), 7);
  EXPECT_EQ(cal_->GetDailyPlan(999), 0);
  EXPECT_DOUBLE_EQ(cal_->GetTotalValue(), 1.5 + 7 + 4.5 + 6 + 7.5 + 9 + 10.5 + 12 + 13.5 + 15);

  // A plan that began before the page: the first cell shows its own day.
  cal_->SetDate(March(5));
  EXPECT_EQ(Values().begin()->first, 3);
  EXPECT_EQ(Values().begin()->second, with(comp, "4.5000"));

  // Pages wholly after or before the plan show nothing.
  cal_->SetDate(March(17));
  EXPECT_TRUE(Values().empty());
  cal_->SetDate(sys::EncodeDate(2024, 1, 1));
  EXPECT_TRUE(Values().empty());

  // The editor's decimals: FloatToStr below one, fixed decimals above.
  cal_->SetDate(March(5));
  cal_->ChangePlanValue(104, 12.5);
  EXPECT_FALSE(cal_->Modified()) << "a host change is no edit";
  struct Case {
    int precision;
    const char* text;
  };
  for (const Case& c : {Case{0, "12.5"}, Case{2, "12.50"}, Case{4, "12.5000"}}) {
    cal_->SetPrecision(c.precision);
    EXPECT_EQ(Values()[4].text, c.text) << "precision " << c.precision;
  }
}

TEST_F(TaskCalendar, TaskCalendarMappingByOwnDay) {
  // Unsorted days with a gap and a day given twice: each value in its own
  // day's cell, the later of the two records of 8 March shown, lookups by
  // key and by day finding the first.
  const struct {
    int key, day;
    double value;
  } records[] = {{1, 10, 10}, {2, 8, 8}, {3, 5, 5}, {4, 8, 88}, {2, 9, 99}};
  for (const auto& r : records) cal_->AddDailyPlan(r.key, March(r.day), r.value, wdWork);
  EXPECT_EQ(grid()->PlanFirst(), March(5)) << "known before any paint";
  EXPECT_EQ(grid()->PlanLast(), March(10));
  std::map<int, std::string> texts;
  for (const auto& [day, shown] : Values()) texts[day] = shown.text;
  EXPECT_EQ(texts, (std::map<int, std::string>{{5, "5.0000"}, {8, "88.0000"}, {9, "99.0000"}, {10, "10.0000"}}));
  EXPECT_EQ(cal_->GetDailyPlan(2), 8) << "the first record of key 2";

  // Moving a record to another day moves its value; the day it leaves
  // shows its other record again.
  cal_->ReplaceDailyPlan(3, March(6), 6, wdRest);
  cal_->ReplaceDailyPlan(4, March(7), 77, wdWork);
  texts.clear();
  for (const auto& [day, shown] : Values()) texts[day] = shown.text;
  EXPECT_EQ(texts, (std::map<int, std::string>{
                       {6, "6.0000"}, {7, "77.0000"}, {8, "8.0000"}, {9, "99.0000"}, {10, "10.0000"}}));
  EXPECT_EQ(grid()->PlanFirst(), March(6));

  cal_->ClearDailyPlan();
  EXPECT_TRUE(Values().empty());
  EXPECT_EQ(cal_->GetTotalValue(), 0);
  EXPECT_EQ(grid()->PlanFirst(), 0);
}

// Pixels away from any glyph: weekday and weekend fills, the selected day,
// the 13-pixel band and a completed day's value area.
TEST_F(TaskCalendar, TaskCalendarPixels) {
  cal_->SetCompDate(March(6));
  cal_->AddDailyPlan(1, March(6), 5, wdWork);
  cal_->AddDailyPlan(2, March(7), 5, wdWork);
  QImage image(grid()->ClientWidth(), grid()->ClientHeight(), QImage::Format_RGB32);
  image.fill(Qt::black);
  gdi::ImageDc dc(image);
  grid()->PaintTo(dc);
  auto at = [&](int day, int dx, int dy) {
    const int n = static_cast<int>(March(day) - grid()->FirstDate());
    const gdi::TRect r = grid()->CellRect(n % 7, n / 7);
    const QRgb p = image.pixel(r.Left + dx, r.Top + dy);
    return gdi::RGB(qRed(p), qGreen(p), qBlue(p));
  };
  struct Probe {
    const char* what;
    int day, dx, dy;
    TColor colour;
  };
  const Probe probes[] = {
      {"a weekday", 4, 40, 40, cal_->BackColor()},
      {"a Saturday", 9, 40, 40, cal_->TaskRestColor()},
      {"a Sunday", 10, 40, 40, cal_->TaskRestColor()},
      {"the selected day", 5, 40, 40, cal_->SelectedBackColor()},
      {"the band", 4, 30, 2, cal_->TitleBackColor()},
      {"the band's last row", 4, 30, 12, cal_->TitleBackColor()},
      {"below the band, no record", 4, 30, 13, cal_->BackColor()},
      {"a completed day", 6, 65, 55, cal_->CompBackColor()},
      {"right below a completed day's band", 6, 65, 13, cal_->CompBackColor()},
      {"a work day", 7, 65, 55, cal_->TaskColor()},
  };
  for (const Probe& p : probes) EXPECT_EQ(at(p.day, p.dx, p.dy), Rgb(p.colour)) << p.what;
}

// ---------------------------------------------------------------- selection

TEST_F(TaskCalendar, TaskCalendarSelection) {
  AddMarch(1, 20, 1);
  using Mods = Qt::KeyboardModifiers;
  struct Step {
    Mods mods;
    int day;
    std::vector<int> selected;
    int date;
  };
  const Step steps[] = {
      {{}, 5, {5}, 5},
      {Qt::ShiftModifier, 10, {5, 6, 7, 8, 9, 10}, 5},
      {Qt::ControlModifier, 5, {6, 7, 8, 9, 10}, 6},     // toggled off, Date to the earliest left
      {Qt::ControlModifier, 7, {6, 8, 9, 10}, 6},
      {{}, 25, {}, 25},                                  // outside the plan: nothing, Date moves
      {Qt::ShiftModifier, 8, {8}, 8},                    // an empty selection takes the day alone
      {Qt::ShiftModifier, 3, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 3},
      {Qt::ShiftModifier | Qt::ControlModifier, 18, {18, 19, 20}, 18},
  };
  for (const Step& s : steps) {
    QTest::mouseClick(Viewport(), Qt::LeftButton, s.mods, CentreOf(s.day));
    std::vector<int> selected;
    for (int i = 0; i < cal_->GetSelCount(); ++i) selected.push_back(MarchDay(cal_->GetSelected(i)));
    EXPECT_EQ(selected, s.selected) << "click on " << s.day;
    EXPECT_EQ(MarchDay(cal_->GetDate()), s.date) << "click on " << s.day;
  }
  EXPECT_EQ(cal_->GetSelected(99), 0);

  // Selected days are filled in the selection colour.
  EXPECT_EQ(Values()[19].fill, Rgb(cal_->SelectedBackColor()));
  EXPECT_EQ(Values()[17].fill, Rgb(cal_->TaskColor()));

  // Keys move the current cell and select its day; past the last row the
  // page moves a week and the cursor stays in the last row.
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, CentreOf(5));
  struct KeyStep {
    Qt::Key key;
    int date;
    int firstDate;
    int row;
  };
  const KeyStep keys[] = {
      {Qt::Key_Right, 6, 3, 0},  {Qt::Key_Left, 5, 3, 0},     {Qt::Key_Down, 12, 3, 1},
      {Qt::Key_Up, 5, 3, 0},     {Qt::Key_Up, -2, -4, 0},     {Qt::Key_Down, 5, -4, 1},
      {Qt::Key_PageDown, 47, 38, 1}, {Qt::Key_PageUp, 5, -4, 1},
  };
  for (const KeyStep& k : keys) {
    QTest::keyClick(grid()->Widget(), k.key);
    EXPECT_EQ(MarchDay(cal_->GetDate()), k.date) << "key " << k.key;
    EXPECT_EQ(MarchDay(grid()->FirstDate()), k.firstDate) << "key " << k.key;
    EXPECT_EQ(grid()->Row(), k.row) << "key " << k.key;
  }
  for (int i = 0; i < 4; ++i) QTest::keyClick(grid()->Widget(), Qt::Key_Down);
  EXPECT_EQ(grid()->Row(), 5);
  QTest::keyClick(grid()->Widget(), Qt::Key_Down);
  EXPECT_EQ(grid()->Row(), 5);
  EXPECT_EQ(MarchDay(grid()->FirstDate()), 3);
  EXPECT_EQ(MarchDay(cal_->GetDate()), 5 + 35);
}

// ---------------------------------------------------------------- editing

class TaskCalendarEdit : public TaskCalendar {
 protected:
  void SetUp() override {
    TaskCalendar::SetUp();
    cal_->SetCompDate(March(3));
    AddMarch(1, 10, 5);
    cal_->ReplaceDailyPlan(106, March(6), 5, wdRest);
    cal_->SetMaxValue(100);
  }
  TVXEdit* editor() { return grid()->Editor(); }
  QWidget* EditorWidget() { return editor()->Edit(); }
  // A double click as the system sends it: a click, then a second press.
  void Open(int day) {
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, CentreOf(day));
    QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, CentreOf(day));
    QApplication::processEvents();
  }
  void Type(const std::string& text) {
    QTest::keyClick(EditorWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(EditorWidget(), Qt::Key_Backspace);
    QTest::keyClicks(EditorWidget(), QString::fromStdString(text));
  }
};

TEST_F(TaskCalendarEdit, TaskCalendarEditCommit) {
  const std::string aboveMax = "日历|输入数值不能超过 100.";
  struct Case {
    const char* typed;
    bool byClick;        // commit with a click on the grid, else with Enter
    std::string message;
    bool modified;
    double value;        // of 4 March afterwards
    bool editorLeftOpen;
  };
  const Case cases[] = {
      {"5", false, "", false, 5, false},
      {"-", false, "日历|输入不正确。请输入一个数值！ ", false, 5, false},
      {"-1", false, "日历|输入不正确。数值不能小于零。 ", false, 5, false},
      {"-1", true, "日历|输入不正确。数值不能小于零。 ", false, 5, true},
      {"101", false, aboveMax, false, 5, false},
      {"6", false, "", true, 6, false},
      {"", true, "", true, 0, false},  // an emptied editor commits 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    messages_.clear();
    Open(4);
    ASSERT_TRUE(editor()->Visible());
    EXPECT_EQ(editor()->RawText(), sys::FloatToStrF(cal_->GetDailyPlan(104), sys::FloatFormat::Fixed, 15, 4));
    Type(c.typed);
    if (c.byClick)
      QTest::mouseClick(Viewport(), Qt::LeftButton, {}, CentreOf(9));
    else
      QTest::keyClick(EditorWidget(), Qt::Key_Return);
    EXPECT_EQ(messages_, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    EXPECT_EQ(cal_->Modified(), c.modified);
    EXPECT_EQ(cal_->GetDailyPlan(104), c.value);
    EXPECT_EQ(editor()->Visible(), c.editorLeftOpen);
    if (c.editorLeftOpen) QTest::keyClick(EditorWidget(), Qt::Key_Escape);
  }
  EXPECT_EQ(cal_->LastOldValue, 6);
  EXPECT_EQ(cal_->LastNewValue, 0);
  EXPECT_EQ(cal_->LastEditKey, 104);

  // Escape leaves the value; CancelEdit clears Modified.
  Open(7);
  Type("9");
  QTest::keyClick(EditorWidget(), Qt::Key_Escape);
  EXPECT_FALSE(editor()->Visible());
  EXPECT_EQ(cal_->GetDailyPlan(107), 5);
  cal_->CancelEdit();
  EXPECT_FALSE(cal_->Modified());

  // With MaxValue 0 only 0 goes in.
  cal_->SetMaxValue(0);
  messages_.clear();
  Open(7);
  Type("1");
  QTest::keyClick(EditorWidget(), Qt::Key_Return);
  Open(7);
  Type("0");
  QTest::keyClick(EditorWidget(), Qt::Key_Return);
  EXPECT_EQ(messages_, std::vector<std::string>{"日历|输入数值不能超过 0."});
  EXPECT_EQ(cal_->GetDailyPlan(107), 0);
}

TEST_F(TaskCalendarEdit, TaskCalendarEditOpensOnlyOnWorkDays) {
  struct Case {
    int day;
    std::string message;
  };
  const Case cases[] = {
      {6, ""},                                                // a rest day
      {15, ""},                                               // no record
      {3, "日历提示|该工作日处于进度截止日期之前，不能修改。"},  // on the cut-off
  };
  for (const Case& c : cases) {
    messages_.clear();
    Open(c.day);
    EXPECT_FALSE(editor()->Visible()) << c.day;
    EXPECT_EQ(messages_, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
  cal_->SetPrjFinished(true);
  messages_.clear();
  Open(4);
  EXPECT_FALSE(editor()->Visible());
  EXPECT_EQ(messages_, std::vector<std::string>{"日历提示|该项目已经完工或停工，不能修改任务日历。"});
  cal_->SetPrjFinished(false);
  cal_->SetEnableEdit(false);
  Open(4);
  EXPECT_FALSE(editor()->Visible());

  // Enter on the current cell opens the editor too; disabling editing
  // closes it.
  cal_->SetEnableEdit(true);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, CentreOf(8));
  QTest::keyClick(grid()->Widget(), Qt::Key_Return);
  EXPECT_TRUE(editor()->Visible());
  cal_->SetEnableEdit(false);
  EXPECT_FALSE(editor()->Visible());
}

TEST_F(TaskCalendarEdit, TaskCalendarEditCommitsToTheEditedDay) {
  // The host pages while the editor is open: the value still goes to the
  // day the editor was opened on.
  Open(4);
  const int col = grid()->EditCol(), row = grid()->EditRow();
  cal_->SetDate(March(20));  // the page moves on two weeks
  ASSERT_NE(grid()->CellDate(col, row), March(4));
  Type("7");
  QTest::keyClick(EditorWidget(), Qt::Key_Return);
  EXPECT_EQ(cal_->GetDailyPlan(104), 7);
  EXPECT_EQ(cal_->LastEditKey, 104);
  for (int d = 1; d <= 10; ++d)
    if (d != 4) {
      EXPECT_EQ(cal_->GetDailyPlan(100 + d), 5) << d;
    }

  // Scrolling commits an open editor and fires OnClick.
  int clicks = 0;
  cal_->OnClick = [&](vcl::TObject* sender) {
    EXPECT_EQ(sender, nullptr);
    ++clicks;
  };
  cal_->SetDate(March(5));
  Open(8);
  Type("3");
  int pos = 0;
  cal_->ScrollHandler(cal_->ScrollBar(), vcl::scLineDown, pos);
  EXPECT_EQ(cal_->GetDailyPlan(108), 3);
  EXPECT_FALSE(editor()->Visible());
  EXPECT_GE(clicks, 1);
  EXPECT_EQ(MarchDay(grid()->FirstDate()), 10);
}

}  // namespace
}  // namespace KWPrjStruct
