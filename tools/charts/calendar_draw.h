#pragma once
// The time scale of the Gantt and double-code charts: dates to x and back in
// columns of ColWidth pixels whose length in days depends on ScaleType, the
// captions of the two header lines, and the header drawing.
//
// Scale types: upper line / lower line / days per column
//   0 day / 2 hours / 1/12     1 day / 6 hours / 1/4     2 week / day / 1
//   3 month / 3 days / 3       4 month / week / 7        5 quarter / month / 30
//   6 year / month / 60        7 year / quarter / 90     8 year / half year / 183
// A ColWidth below 1 counts as 1. Operations that depend on the scale type
// raise "甘特图日历类型错误" for a type above 8.

#include <cstdint>
#include <string>

#include "platform/base/date_time.h"
#include "platform/gdi/dc.h"

namespace KWPrjStruct {

using sys::TDateTime;
using gdi::TColor;

class TCalendarDraw {
 public:
  std::string Line1Text;
  std::string Line2Text;
  int Language = 0;  // 0 Chinese captions, else English
  int ColWidth = 20;
  bool ShowDayNumber = false;  // type 2: the lower line shows the day of the month
  TDateTime StartDay;          // the date at x = 0
  TDateTime EndDay = 0;
  TColor BkColor = 0xC0C0C0;
  TColor FontColor = 0x000000;
  TColor LineColor = 0x000000;
  std::uint8_t ScaleType = 2;
  bool ShowLine1Grid = false;
  bool ShowLine2Grid = false;
  TColor Line1GridColor = 0xFF8000;
  TColor Line2GridColor = 0xDCDCDC;

  TCalendarDraw();

  // Captions of the cell that begins at the date; y, m, d are its decoded parts.
  std::string& Line1Str(TDateTime& date, std::uint16_t y, std::uint16_t m, std::uint16_t d);
  std::string& Line2Str(TDateTime& date, std::uint16_t y, std::uint16_t m, std::uint16_t d);
  int Line1HaveLine2Count() const;
  // Moves the date to the start of the cell containing it.
  void AlignLine1(TDateTime& date) const;
  void AlignLine2(TDateTime& date) const;
  // Advances the date to the start of the next cell (month steps from y, m).
  void IncLine1(TDateTime& date, std::uint16_t y, std::uint16_t m, std::uint16_t d) const;
  void IncLine2(TDateTime& date, std::uint16_t y, std::uint16_t m, std::uint16_t d) const;
  // x of a date, clamped to +-2^30 so that corrupt dates stay drawable.
  int GetDayLeft(TDateTime date) const;
  int GetDayRight(TDateTime date) const { return GetDayLeft(date + 1); }
  // The whole-day date at x.
  TDateTime XAtDay(const int& x) const;
  // The whole day drawn under pixel x: the day d with
  // GetDayLeft(d) <= x < GetDayLeft(d + 1), on every scale.
  TDateTime DayAtX(int x) const;
  // StartDay and EndDay: the range with margins of the given pixels.
  void AutoAlignStartEnd(TDateTime first, TDateTime last, int leftPixels, int rightPixels);
  // The header into the rectangle (lower line first); grid lines, when on,
  // run gridLength pixels below it. The caller selects font and background mode.
  void Draw(gdi::Dc& dc, const gdi::TRect& header, int gridLength);
  // Rebuilds the two texts for now.
  void Init();

  int GetColWidth() const { return ColWidth; }
  TDateTime GetStartDay() const { return StartDay; }
  TDateTime GetEndDay() const { return EndDay; }

 private:
  void CheckType() const;
  int Width() const { return ColWidth < 1 ? 1 : ColWidth; }
};

}  // namespace KWPrjStruct
