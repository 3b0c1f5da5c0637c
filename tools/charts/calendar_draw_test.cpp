// The time scale: mapping both ways, cell stepping and captions of the nine
// scale types, the range margins, and the header as a recorded drawing.
#include "tools/charts/calendar_draw.h"

#include <gtest/gtest.h>

#include "platform/base/exception.h"
#include "platform/gdi/metafile.h"

namespace KWPrjStruct {
namespace {

using sys::EncodeDate;
using sys::EncodeDateTime;

// Returns the message of a sys::Exception thrown by f, or an empty string when f returns normally;
// other exception types pass through.
std::string Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const sys::Exception& e) {
    return e.message();
  }
  return "";
}

// Formats to the minute so that times of day show in the expected strings.
std::string Text(TDateTime d) { return sys::FormatDateTime("yyyy-mm-dd hh:nn", d); }

TEST(TimeScale, DatesToXAndBack) {
  TCalendarDraw c;
  c.StartDay = EncodeDate(2024, 1, 3);  // a Wednesday
  c.ScaleType = 0;
  // Type 0 at width 20 is 240 pixels a day, so 14.5 hours lands at 145.
  EXPECT_EQ(c.GetDayLeft(c.StartDay + 14.5 / 24), 145);
  // x 239 is column 11, fewer than the 12 columns of one day, so it is still the start day; x 240
  // is the next day.
  EXPECT_EQ(c.XAtDay(239), c.StartDay);
  EXPECT_EQ(c.XAtDay(240), c.StartDay + 1);
  // A whole day before StartDay starts at -240, and StartDay itself ends at 240.
  EXPECT_EQ(c.GetDayLeft(c.StartDay - 1), -240);
  EXPECT_EQ(c.GetDayRight(c.StartDay), 240);
  struct Case {
    int type;
    double days;
    int x;
    int back;  // whole days of XAtDay(x)
  } cases[] = {
      {1, 0.25, 20, 0}, {2, 3, 60, 3}, {3, 7, 46, 6}, {4, 14, 40, 14}, {5, 45, 30, 30},
      {6, 120, 40, 120}, {7, 90, 20, 90}, {8, 366, 40, 366}, {2, -1, -20, -1},
  };
  // For example, type 3 puts 7 days at 46.67, truncated to 46, which maps back to 2 columns, or 6
  // days; type 5 puts 45 days at 30 pixels, which is one column of 30 days.
  for (const Case& k : cases) {
    c.ScaleType = static_cast<std::uint8_t>(k.type);
    EXPECT_EQ(c.GetDayLeft(c.StartDay + k.days), k.x) << k.type;
    EXPECT_EQ(c.XAtDay(k.x) - c.StartDay, k.back) << k.type;
  }
  // A width below 1 counts as 1; far dates clamp instead of overflowing.
  c.ScaleType = 2;
  c.ColWidth = 0;
  // A width of 0 counts as 1, so 5 days is 5 pixels on type 2.
  EXPECT_EQ(c.GetDayLeft(c.StartDay + 5), 5);
  EXPECT_EQ(c.XAtDay(7), c.StartDay + 7);
  c.ColWidth = 20;
  c.ScaleType = 0;
  // 1e12 days lies far past 2^30 pixels and clamps instead of overflowing int.
  EXPECT_EQ(c.GetDayLeft(1e12), 1 << 30);
  EXPECT_EQ(c.GetDayLeft(-1e12), -(1 << 30));
  // Type 9 raises before any conversion.
  c.ScaleType = 9;
  EXPECT_EQ(Raised([&] { c.GetDayLeft(0); }), "甘特图日历类型错误");
  EXPECT_EQ(Raised([&] { c.XAtDay(0); }), "甘特图日历类型错误");
}

TEST(TimeScale, CellsAlignStepAndCaption) {
  TCalendarDraw c;
  c.StartDay = EncodeDate(2024, 1, 3);
  const TDateTime when = EncodeDateTime(2024, 11, 13, 19, 30, 0, 0);  // a Wednesday
  struct Case {
    int type;
    const char* line1Start;
    const char* line1Next;
    const char* line1Cn;
    const char* line1En;
    const char* line2Start;
    const char* line2Next;
    const char* line2;
  } cases[] = {
      {0, "2024-11-13 00:00", "2024-11-14 00:00", "2024年11月13日", "November 13,2024", "2024-11-13 00:00",
       "2024-11-13 02:00", "0"},
      {1, "2024-11-13 00:00", "2024-11-14 00:00", "2024-11-13", "November 13,2024", "2024-11-13 00:00",
       "2024-11-13 06:00", "0"},
      {2, "2024-11-10 00:00", "2024-11-17 00:00", "2024年11月10日", "November 10,2024", "2024-11-13 19:30",
       "2024-11-14 19:30", "三"},
      {3, "2024-11-01 00:00", "2024-12-01 00:00", "2024年11月", "November 2024", "2024-11-13 00:00",
       "2024-11-16 00:00", "13"},
      {4, "2024-11-01 00:00", "2024-12-01 00:00", "2024年11月", "November 2024", "2024-11-10 00:00",
       "2024-11-17 00:00", "10"},
      {5, "2024-10-01 00:00", "2025-01-01 00:00", "2024年第4季度", "Fourth Q 2024", "2024-11-01 00:00",
       "2024-12-01 00:00", "11"},
      {6, "2024-01-01 00:00", "2025-01-01 00:00", "2024年", "2024", "2024-11-01 00:00", "2024-12-01 00:00", "11"},
      {7, "2024-01-01 00:00", "2025-01-01 00:00", "2024年", "2024", "2024-10-01 00:00", "2025-01-01 00:00", "Q4"},
      {8, "2024-01-01 00:00", "2025-01-01 00:00", "2024", "2024", "2024-07-01 00:00", "2025-01-01 00:00", "H2"},
  };
  for (const Case& k : cases) {
    c.ScaleType = static_cast<std::uint8_t>(k.type);
    TDateTime d = when;
    c.AlignLine1(d);
    EXPECT_EQ(Text(d), k.line1Start) << k.type;
    int y = 0, m = 0, day = 0;
    // The decoded parts of the aligned date feed both the caption and the step.
    sys::DecodeDate(d, y, m, day);
    c.Language = 0;
    EXPECT_EQ(c.Line1Str(d, y, m, day), k.line1Cn) << k.type;
    c.Language = 1;
    EXPECT_EQ(c.Line1Str(d, y, m, day), k.line1En) << k.type;
    c.IncLine1(d, y, m, day);
    EXPECT_EQ(Text(d), k.line1Next) << k.type;
    d = when;
    c.AlignLine2(d);
    EXPECT_EQ(Text(d), k.line2Start) << k.type;
    sys::DecodeDate(d, y, m, day);
    c.Language = 0;
    EXPECT_EQ(c.Line2Str(d, y, m, day), k.line2) << k.type;
    c.IncLine2(d, y, m, day);
    EXPECT_EQ(Text(d), k.line2Next) << k.type;
  }
  // Hours decode to the nearest millisecond; English weekdays; day numbers.
  c.ScaleType = 1;
  // Just below 18:00; rounding to the nearest millisecond gives 18, while plain truncation would
  // give hour 17 and the caption 12.
  TDateTime six = EncodeDate(2024, 1, 1) + 0.75 - 1e-9;
  EXPECT_EQ(c.Line2Str(six, 2024, 1, 1), "18");
  c.ScaleType = 2;
  c.Language = 1;
  TDateTime wed = EncodeDate(2024, 1, 3);
  // With the default ShowDayNumber off, type 2 shows the English weekday.
  EXPECT_EQ(c.Line2Str(wed, 2024, 1, 3), "Wed");
  c.ShowDayNumber = true;
  EXPECT_EQ(c.Line2Str(wed, 2024, 1, 3), "3");
  // Type 2 has seven lower cells to each upper cell.
  EXPECT_EQ(c.Line1HaveLine2Count(), 7);
}

TEST(TimeScale, RangeMarginsInWholeColumns) {
  TCalendarDraw c;
  const TDateTime first = EncodeDate(2024, 3, 1), last = EncodeDate(2024, 3, 31);
  struct Case {
    int type, left, right, a, b;
  } cases[] = {
      {2, 39, 0, 2, 1}, {2, 0, 40, 1, 3}, {0, 480, 0, 3, 1}, {1, 80, 0, 2, 1},
      {3, 40, 0, 9, 3}, {4, 20, 0, 14, 7}, {5, 20, 0, 62, 31}, {6, 0, 20, 62, 124}, {7, 0, 0, 91, 91}, {8, 0, 0, 183, 183},
  };
  // For example, type 2 with 39 left pixels is one column plus one, giving 2 days; type 5 with 20
  // pixels is one column of 31 days plus 31, giving 62.
  for (const Case& k : cases) {
    c.ScaleType = static_cast<std::uint8_t>(k.type);
    c.AutoAlignStartEnd(first, last, k.left, k.right);
    EXPECT_EQ(first - c.StartDay, k.a) << k.type;
    EXPECT_EQ(c.EndDay - last, k.b) << k.type;
  }
}

// Keeps the rectangle records in the order they were recorded.
std::vector<gdi::TRect> Rectangles(const std::vector<gdi::Record>& recs) {
  std::vector<gdi::TRect> out;
  for (const auto& r : recs)
    if (r.kind == gdi::RecordKind::Rectangle) out.push_back(r.rect);
  return out;
}

TEST(TimeScale, HeaderDrawsTheLowerLineFirstAndRestoresTheDc) {
  gdi::MetafileDc dc;
  TCalendarDraw c;
  c.StartDay = EncodeDate(2024, 1, 3);  // Wednesday
  const auto penBefore = dc.CurrentPen();
  const auto brushBefore = dc.CurrentBrush();
  dc.SetTextColor(0x123456);
  dc.SetBkColor(0x654321);
  // Defaults are type 2 and width 20, on a 0..32 header with grid length 100.
  c.Draw(dc, {0, 0, 300, 32}, 100);
  const auto rects = Rectangles(dc.Records());
  ASSERT_GE(rects.size(), 2u);
  // The first lower cell is StartDay at x 0, widened to 21 and up to row 15.
  EXPECT_EQ(rects.front(), (gdi::TRect{0, 15, 21, 32}));
  // Lower line: 15 days from x 0 to 300 and the one starting at 300.
  EXPECT_EQ(rects[15], (gdi::TRect{300, 15, 321, 32}));
  // The first upper cell is the week aligned back to Sunday, three days before StartDay, so x -60;
  // the next Sunday at 80 is drawn to 81.
  EXPECT_EQ(rects[16], (gdi::TRect{-60, 0, 81, 16}));
  // The last upper cell starts on the second Sunday after, at 220; its end at 360 reaches past
  // 300, so the loop stops.
  EXPECT_EQ(rects.back(), (gdi::TRect{220, 0, 361, 16}));
  for (const auto& r : dc.Records()) {
    if (r.kind != gdi::RecordKind::Rectangle) continue;
    // Every cell uses the default BkColor brush and the black LineColor pen.
    EXPECT_EQ(r.attrs.brush.color, 0xC0C0C0u);
    EXPECT_EQ(r.attrs.pen.color, 0u);
  }
  // Pen, brush and both colours are back as they were before Draw.
  EXPECT_EQ(dc.CurrentPen(), penBefore);
  EXPECT_EQ(dc.CurrentBrush(), brushBefore);
  EXPECT_EQ(dc.GetTextColor(), 0x123456u);
  EXPECT_EQ(dc.GetBkColor(), 0x654321u);
  // No grid lines unless asked.
  for (const auto& r : dc.Records()) EXPECT_NE(r.kind, gdi::RecordKind::Stroke);
}

TEST(TimeScale, FirstCellsOfEveryTypeAndGridLinesWithTheFlags) {
  struct Case {
    int type;
    gdi::TRect lower0, lower1, upper0;
  } cases[] = {
      {0, {0, 15, 21, 32}, {20, 15, 41, 32}, {0, 0, 241, 16}},
      {1, {0, 15, 21, 32}, {20, 15, 41, 32}, {0, 0, 81, 16}},
      {2, {0, 15, 21, 32}, {20, 15, 41, 32}, {-60, 0, 81, 16}},
      {3, {0, 15, 21, 32}, {20, 15, 41, 32}, {-13, 0, 194, 16}},
      {4, {-8, 15, 12, 32}, {11, 15, 32, 32}, {-5, 0, 83, 16}},
      {5, {-1, 15, 20, 32}, {19, 15, 39, 32}, {-1, 0, 60, 16}},
      // Less than a pixel left of 0 truncates to 0.
      {6, {0, 15, 10, 32}, {9, 15, 20, 32}, {0, 0, 122, 16}},
      {7, {0, 15, 20, 32}, {19, 15, 41, 32}, {0, 0, 81, 16}},
      {8, {0, 15, 20, 32}, {19, 15, 40, 32}, {0, 0, 40, 16}},
  };
  // On type 4, the lower cell starts on Sunday, three days before StartDay: -3 × 20 / 7 = -8.57
  // truncates to -8, and the next Sunday at 11.43 is drawn to 12. On type 8, the upper cell runs
  // from 1 January (-0.22 gives 0) over 364 days (39.78 gives 39), drawn to 40.
  for (const Case& k : cases) {
    gdi::MetafileDc dc;
    TCalendarDraw c;
    c.StartDay = EncodeDate(2024, 1, 3);
    c.ScaleType = static_cast<std::uint8_t>(k.type);
    c.Draw(dc, {0, 0, 300, 32}, 0);
    const auto rects = Rectangles(dc.Records());
    EXPECT_EQ(rects[0], k.lower0) << k.type;
    EXPECT_EQ(rects[1], k.lower1) << k.type;
    // Lower cells start at row 15, so the first rectangle with top 0 belongs to the upper line.
    const auto upper = std::find_if(rects.begin(), rects.end(), [](const gdi::TRect& r) { return r.Top == 0; });
    ASSERT_NE(upper, rects.end());
    EXPECT_EQ(*upper, k.upper0) << k.type;
  }
  gdi::MetafileDc dc;
  TCalendarDraw c;
  c.StartDay = EncodeDate(2024, 1, 3);
  c.ShowLine1Grid = c.ShowLine2Grid = true;
  c.Draw(dc, {0, 0, 300, 32}, 100);
  std::vector<gdi::Record> strokes;
  for (const auto& r : dc.Records())
    if (r.kind == gdi::RecordKind::Stroke) strokes.push_back(r);
  ASSERT_FALSE(strokes.empty());
  // The first stroke is the lower-line grid at x 0, running from Bottom - 2 = 30 to 32 + 100 = 132
  // in Line2GridColor.
  EXPECT_EQ(strokes.front().points, (std::vector<gdi::TPoint>{{0, 30}, {0, 132}}));
  EXPECT_EQ(strokes.front().attrs.pen.color, 0xDCDCDCu);
  // The last stroke is an upper-line grid in Line1GridColor, also starting at row 30.
  EXPECT_EQ(strokes.back().attrs.pen.color, 0xFF8000u);
  EXPECT_EQ(strokes.back().points.front().y, 30);
}

TEST(TimeScale, AnUndefinedTypeDrawsNothing) {
  gdi::MetafileDc dc;
  TCalendarDraw c;
  c.ScaleType = 9;
  // CheckType throws at the start of Draw, before any colour is set or any record is made.
  EXPECT_EQ(Raised([&] { c.Draw(dc, {0, 0, 300, 32}, 0); }), "甘特图日历类型错误");
  EXPECT_TRUE(dc.Records().empty());
}

}  // namespace
}  // namespace KWPrjStruct
