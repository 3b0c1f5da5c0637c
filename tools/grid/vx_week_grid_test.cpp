// The week grid: dates snapped to whole weeks of whole days, the day columns
// and their two title rows, the conversions between columns and days, and
// the titles as painted.
#include "tools/grid/vx_week_grid.h"

#include "platform/base/exception.h"
#include "platform/base/numbers.h"
#include "platform/gdi/metafile.h"
#include "tools/grid/grid_test_support.h"

namespace vcl {
namespace {

using grid_test::GridForm;
using sys::EncodeDate;
using sys::TDateTime;

// Every expected date below is counted in days from this Sunday.
const TDateTime kSunday = EncodeDate(2024, 3, 10);
const TDateTime kWednesday = kSunday + 3;
const TDateTime kSaturday = kSunday + 6;

// Returns the message of the sys::Exception that f raises, or an empty string when f returns
// normally.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const sys::Exception& e) {
    return e.what();
  }
  return "";
}

class WeekGrid : public GridForm {
 protected:
  // A run-time grid with leading columns and whole weeks from kSunday.
  TVXWeekGrid* Calendar(int begin, int weeks) {
    // The first column and the dates are set before the width, so the calendar is built once, by
    // SetDayGridWidth.
    auto* g = Make<TVXWeekGrid>();
    g->SetBeginColIndex(begin);
    g->SetGridStartEndDate(kSunday, kSunday + 7 * weeks - 1);
    g->SetDayGridWidth(21);
    return g;
  }
};

TEST_F(WeekGrid, DatesSnapToTheirWeekAndDropTheTimeOfDay) {
  // Each case sets the start and then the end on a fresh grid. In the last case, Saturday evening
  // still snaps to kSunday, and Saturday morning to kSaturday.
  struct Case {
    TDateTime start, end;  // set in this order
    TDateTime wantStart, wantEnd;
  } cases[] = {
      {kWednesday, kWednesday + 7, kSunday, kSaturday + 7},
      {kWednesday + 0.5, kWednesday + 7.75, kSunday, kSaturday + 7},  // times of day
      {kSunday + 0.5, kSaturday, kSunday, kSaturday},                 // a Sunday noon start
      {kSaturday + 0.99, kSaturday + 0.25, kSunday, kSaturday},
  };
  for (const Case& c : cases) {
    auto* g = Make<TVXWeekGrid>();
    // The width is set first, so every later setter rebuilds and ColCount reflects the snapped
    // dates.
    g->SetDayGridWidth(20);
    g->SetStartDate(c.start);
    g->SetEndDate(c.end);
    EXPECT_EQ(g->StartDate(), c.wantStart) << c.start;
    EXPECT_EQ(g->EndDate(), c.wantEnd) << c.end;
    // With BeginColIndex 0 at run time, the column count equals the day count.
    EXPECT_EQ(g->ColCount(), static_cast<int>(c.wantEnd - c.wantStart) + 1) << "every day has its column";
    EXPECT_EQ(g->ColIndexByDay(c.wantStart), 0) << "the first day at midnight is in the calendar";
    // The last day's evening truncates to the last column, because ColIndexByDay's upper bound is
    // endDate_ + 1.
    EXPECT_EQ(g->ColIndexByDay(c.wantEnd + 0.75), g->ColCount() - 1) << "so is the last day's evening";
    delete g;
  }
}

TEST_F(WeekGrid, AStartAfterTheEndMovesTheEndAndTheReverse) {
  TVXWeekGrid* g = Calendar(0, 3);
  // With the end at Sunday+20, this start moves the end to the Saturday of the Tuesday's week.
  g->SetStartDate(kSunday + 30);  // a Tuesday
  EXPECT_EQ(g->StartDate(), kSunday + 28);
  EXPECT_EQ(g->EndDate(), kSunday + 34);
  EXPECT_EQ(g->ColCount(), 7) << "exactly one week";
  // Wednesday snaps to kSaturday, which is before the start at +28, so the start is pulled back to
  // kSunday.
  g->SetEndDate(kWednesday);
  EXPECT_EQ(g->EndDate(), kSaturday);
  EXPECT_EQ(g->StartDate(), kSunday);
  EXPECT_EQ(g->ColCount(), 7);
}

TEST_F(WeekGrid, DayColumnsTitlesAndMergesOfTwoWeeks) {
  TVXWeekGrid* g = Make<TVXWeekGrid>();
  g->Columns()->GetColumn(0)->SetTitleString("编号");
  g->Columns()->GetColumn(1)->SetTitleString("名称");
  g->SetBeginColIndex(2);
  // Wednesday to Wednesday+7 snaps to kSunday through kSaturday+7, which is 14 days after the two
  // leading columns.
  g->SetGridStartEndDate(kWednesday, kWednesday + 7);
  g->SetDayGridWidth(21);
  ASSERT_EQ(g->ColCount(), 16);
  EXPECT_EQ(g->FixedRows(), 2);
  // Only the column count and the fixed rows come from the rebuild. The five rows are what the
  // grid already had.
  EXPECT_EQ(g->RowCount(), 5);
  for (int c = 0; c < 2; ++c) {
    const TVXColumn* col = g->ColumnOf(c);
    EXPECT_TRUE(col->Merged());
    EXPECT_EQ(col->RowMergeCount(), 2);
    EXPECT_EQ(col->ColMergeOrder(), c);
    EXPECT_EQ(col->ColMergeCount(), 1);
  }
  EXPECT_EQ(g->Cells(0, 0), "编号");
  EXPECT_EQ(g->Cells(1, 0), "名称");
  const char* names[] = {"日", "一", "二", "三", "四", "五", "六"};
  for (int c = 2; c < 16; ++c) {
    const TVXColumn* col = g->ColumnOf(c);
    // The caption switches at column 9, which is 2 + 7, the second week's first column.
    EXPECT_EQ(g->Cells(c, 0), c < 9 ? "2024年03月10日" : "2024年03月17日") << c;
    EXPECT_EQ(g->Cells(c, 1), names[(c - 2) % 7]) << c;
    EXPECT_EQ(g->ColWidths(c), 21) << c;
    EXPECT_EQ(col->ColMergeOrder(), c < 9 ? 2 : 9) << c;
    EXPECT_EQ(col->ColMergeCount(), 7) << c;
    EXPECT_EQ(col->RowMergeCount(), 1) << c;
    EXPECT_EQ(g->DayByColIndex(c), kSunday + (c - 2)) << c;
  }
  EXPECT_EQ(g->DayByColIndex(9), g->StartDate() + 7);
  // The 0.75 of a day truncates, so day 2 lands in column 2 + 2.
  EXPECT_EQ(g->ColIndexByDay(kSunday + 2.75), 4);
  EXPECT_EQ(ErrorOf([&] { g->DayByColIndex(1); }), week_grid_texts::kColBeforeCalendar);
  EXPECT_EQ(ErrorOf([&] { g->ColIndexByDay(g->EndDate() + 1); }), week_grid_texts::kDayOutsideCalendar);
  // A quarter of a day before the start is outside the calendar, just as the day after the end is.
  EXPECT_EQ(ErrorOf([&] { g->ColIndexByDay(g->StartDate() - 0.25); }), week_grid_texts::kDayOutsideCalendar);
}

TEST_F(WeekGrid, SettingBothDatesChecksTheirOrderAndRebuildsOnce) {
  TVXWeekGrid* g = Calendar(1, 1);
  // The raised order error leaves the one-week calendar and its 8 columns as they were.
  EXPECT_EQ(ErrorOf([&] { g->SetGridStartEndDate(kSaturday, kWednesday); }), week_grid_texts::kStartAfterEnd);
  EXPECT_EQ(g->StartDate(), kSunday);
  EXPECT_EQ(g->EndDate(), kSaturday);
  EXPECT_EQ(g->ColCount(), 8);
  // Times in both arguments are dropped, giving four whole weeks plus one leading column.
  g->SetGridStartEndDate(kWednesday + 0.3, kWednesday + 21.6);
  EXPECT_EQ(g->StartDate(), kSunday);
  EXPECT_EQ(g->EndDate(), kSaturday + 21);
  EXPECT_EQ(g->ColCount(), 1 + 28);
}

TEST_F(WeekGrid, WidthsColumnIndexAndRowsOfARebuild) {
  TVXWeekGrid* g = Calendar(1, 1);
  // A request below the narrowest day is raised to 19, both in the property and in the widths
  // already applied.
  g->SetDayGridWidth(10);
  EXPECT_EQ(g->DayGridWidth(), 19);
  EXPECT_EQ(g->ColWidths(3), 19);

  // A negative first day column stops the rebuilds: the calendar stays.
  g->SetBeginColIndex(-1);
  EXPECT_EQ(g->BeginColIndex(), -1);
  // The dates change to three weeks, but with the first column at -1 no rebuild runs and 8 columns
  // remain.
  g->SetGridStartEndDate(kSunday, kSaturday + 14);
  EXPECT_EQ(g->ColCount(), 8);
  g->SetBeginColIndex(3);
  // The index first goes to 3, so -5 is below both 0 and the current value.
  g->SetBeginColIndex(-5);
  EXPECT_EQ(g->BeginColIndex(), -1) << "below 0 and below the current value";
  g->SetBeginColIndex(0);
  // Setting 0 rebuilds the three weeks stored while the rebuilds were off, giving 21 columns.
  EXPECT_EQ(g->ColCount(), 21);

  g->SetRowCount(5);
  g->MakeGridCalendar();
  EXPECT_EQ(g->RowCount(), 5);
  // A single row is raised to two, and both are fixed as title rows.
  g->SetRowCount(1);
  g->MakeGridCalendar();
  EXPECT_EQ(g->RowCount(), 2);
  EXPECT_EQ(g->FixedRows(), 2);
  EXPECT_EQ(g->Cells(0, 0), "2024年03月10日");
  EXPECT_EQ(g->Cells(0, 1), "日");
}

TEST_F(WeekGrid, ARunTimeGridBuildsNoCalendarUntilItsDayWidthIsSet) {
  auto* g = Make<TVXWeekGrid>();
  EXPECT_EQ(g->StartDate(), 0);
  EXPECT_EQ(g->EndDate(), 0);
  EXPECT_EQ(g->BeginColIndex(), 0);
  EXPECT_EQ(g->DayGridWidth(), 0);
  g->SetGridStartEndDate(kSunday, kSaturday + 7);
  // These counts are the grid's own, because no calendar is built while DayGridWidth is 0.
  EXPECT_EQ(g->ColCount(), 5);
  EXPECT_EQ(g->FixedRows(), 1);
  g->SetDayGridWidth(19);
  EXPECT_EQ(g->ColCount(), 14);
}

TEST_F(WeekGrid, AStoredFormSetsTheCalendarWhateverTheOrderOfItsValues) {
  auto* g = Make<TVXWeekGrid>();
  // Width and BeginColIndex come first and the dates later, but the end state depends only on the
  // last values set.
  g->LoadProperties({{"DayGridWidth", "24"},
                     {"EndDate", sys::FloatToStr(kWednesday + 7.5)},
                     {"BeginColIndex", "2"},
                     {"StartDate", sys::FloatToStr(kWednesday)}});
  EXPECT_EQ(g->StartDate(), kSunday);
  EXPECT_EQ(g->EndDate(), kSaturday + 7);
  EXPECT_EQ(g->ColCount(), 16);
  EXPECT_EQ(g->ColWidths(15), 24);
}

TEST_F(WeekGrid, AGridInADesignerShowsTheCurrentWeekDefaults) {
  // The fixed clock makes sys::Date() return the Wednesday, so the designer defaults show the week
  // from kSunday.
  sys::ScopedClock clock(kWednesday + 0.4);
  TComponent designer(nullptr);
  designer.SetDesigning(true);
  TVXWeekGrid g(&designer);
  EXPECT_TRUE(g.ComponentState().Contains(csDesigning));
  EXPECT_EQ(g.FixedCols(), 0);
  EXPECT_EQ(g.BeginColIndex(), -1);
  EXPECT_EQ(g.DayGridWidth(), 19);
  EXPECT_EQ(g.StartDate(), kSunday);
  EXPECT_EQ(g.EndDate(), kSaturday);
  // The constructor's MakeGridCalendar is skipped because BeginColIndex is -1.
  EXPECT_EQ(g.ColCount(), 5) << "no calendar while the first day column is -1";
  g.SetBeginColIndex(0);
  EXPECT_EQ(g.ColCount(), 7);
  EXPECT_EQ(g.ColWidths(6), 19);
}

TEST_F(WeekGrid, TitlesAsPainted) {
  TVXWeekGrid* g = Make<TVXWeekGrid>();
  g->SetScrollBars(ssNone);
  g->Columns()->GetColumn(0)->SetTitleString("任务");
  g->SetBeginColIndex(1);
  g->SetGridStartEndDate(kSunday, kSaturday + 7);
  g->SetDayGridWidth(22);
  SetClientSize(g, 400, 160);
  gdi::MetafileDc dc;
  g->PaintTo(dc);
  // Collects the rectangles of every DrawText record in the metafile whose text matches exactly.
  auto texts = [&](const std::string& text) {
    std::vector<TRect> out;
    for (const gdi::Record& r : dc.Records())
      if (r.kind == gdi::RecordKind::DrawText && r.text == text) out.push_back(r.rect);
    return out;
  };
  // The boundary between title rows 0 and 1 is the first row's height plus one grid line.
  const int rowH = g->RowHeights(0) + g->GridLineWidth();
  for (const char* caption : {"2024年03月10日", "2024年03月17日"}) {
    const std::vector<TRect> at = texts(caption);
    ASSERT_EQ(at.size(), 1u) << caption << ": one caption per week";
    // A merged caption is drawn once, at least as wide as its seven 22-pixel day columns.
    EXPECT_GE(at[0].Width(), 7 * 22) << caption << " spans its seven days";
    EXPECT_LT(at[0].Top, rowH) << caption << " in title row 0";
  }
  // The first week's caption starts where the first day column, column 1, starts.
  EXPECT_EQ(texts("2024年03月10日")[0].Left, g->CellRect(1, 0).Left);
  EXPECT_EQ(texts("日").size(), 2u);
  EXPECT_EQ(texts("六").size(), 2u);
  for (const TRect& r : texts("三")) EXPECT_GE(r.Top, rowH) << "weekday names in title row 1";
  const std::vector<TRect> lead = texts("任务");
  ASSERT_EQ(lead.size(), 1u);
  // The leading title is taller than one title row because that column is merged over both rows.
  EXPECT_GT(lead[0].Height(), rowH) << "the leading title spans both title rows";
}

}  // namespace
}  // namespace vcl
