/*
 * Lays out and paints the frame shared by the calendar panels, and does their week arithmetic.
 * BuildFrame creates the children and returns them as a Frame, which the other frame helpers and
 * Free then take. Paging moves by whole weeks: ScrollTarget names a day in the wanted week,
 * PageStart snaps a day back to its Sunday, and ScrollPosition counts weeks for the scroll bar.
 */
#include "tools/views/calendar_page.h"

#include <cmath>
#include <string>

#include "tools/controls/lunar_date.h"

namespace KWPrjStruct::calendar_page {

namespace {
const char* const kWeekDayNames[7] = {"日", "一", "二", "三", "四", "五", "六"};
const char* const kCaptionFontName = "宋体";
}  // namespace

// Deletes the captions before inner, their parent, then resets every pointer to null, so calling
// Free again deletes nothing.
void Frame::Free() {
  delete monthCaption;
  delete weekCaption;
  delete inner;
  delete scrollBar;
  *this = {};
}

Frame BuildFrame(vcl::TPanel& panel) {
  panel.SetBounds(panel.Left(), panel.Top(), 560, 427);
  panel.SetBevelOuter(vcl::bvLowered);
  panel.DoubleBuffered = true;
  SetCaptionFont(*panel.Font(), 9, false);

  Frame f;
  f.scrollBar = new vcl::TScrollBar(&panel);
  f.scrollBar->SetParent(&panel);
  f.scrollBar->SetKind(vcl::sbVertical);
  f.scrollBar->SetAlign(vcl::alRight);
  f.scrollBar->SetParams(1, 1, kScrollMax);

  f.inner = new vcl::TPanel(&panel);
  f.inner->SetParent(&panel);
  f.inner->SetBevelOuter(vcl::bvNone);
  f.inner->SetAlign(vcl::alClient);

  f.monthCaption = new vcl::TPaintBox(&panel);
  f.monthCaption->SetParent(f.inner);
  f.monthCaption->SetBounds(0, 0, f.inner->Width(), 18);
  f.monthCaption->SetAlign(vcl::alTop);

  f.weekCaption = new vcl::TPaintBox(&panel);
  f.weekCaption->SetParent(f.inner);
  // This caption is created second and set at top 18, so it docks under the month caption; the two
  // heights make up the 38 pixels above the grid.
  f.weekCaption->SetBounds(0, 18, f.inner->Width(), 20);
  f.weekCaption->SetAlign(vcl::alTop);
  return f;
}

void PlaceGrid(const Frame& frame, vcl::TCustomGrid& grid, int rows) {
  grid.SetFixedRows(0);
  grid.SetFixedCols(0);
  grid.SetColCount(7);
  grid.SetRowCount(rows);
  grid.SetDefaultColWidth(76);
  grid.SetDefaultRowHeight(64);
  grid.SetGridLineWidth(1);
  grid.SetBounds(0, 38, 538, 387);
  grid.SetParent(frame.inner);
  grid.SetAlign(vcl::alClient);
  grid.SetScrollBars(vcl::ssNone);
  grid.SetOptions({vcl::goFixedVertLine, vcl::goFixedHorzLine, vcl::goVertLine, vcl::goHorzLine});
  grid.SetDefaultDrawing(false);
  grid.DoubleBuffered = true;
}

void ApplyFlat(vcl::TPanel& panel, const Frame& frame, vcl::TCustomGrid& grid, bool flat) {
  panel.SetBevelInner(vcl::bvNone);
  panel.SetBevelOuter(flat ? vcl::bvNone : vcl::bvLowered);
  panel.SetCtl3D(!flat);
  panel.SetBorderStyle(vcl::bsNone);
  panel.SetBorderWidth(flat ? 0 : 1);
  frame.scrollBar->SetCtl3D(!flat);
  grid.SetCtl3D(!flat);
}

void SetFrameColor(const Frame& frame, vcl::TColor c) {
  frame.inner->SetColor(c);
  frame.monthCaption->SetColor(c);
  frame.weekCaption->SetColor(c);
}

sys::TDateTime PageStart(sys::TDateTime d) {
  d = sys::DateOf(d);
  // DateOf drops any time of day first; DayOfWeek counts Sunday as 1, so a Sunday stays put and a
  // Wednesday (4) goes back three days.
  return d - sys::DayOfWeek(d) + 1;
}

// The result is truncated to whole days, then divided into whole weeks; a date before the first
// scroll day gives zero or a negative count.
int ScrollPosition(sys::TDateTime d) { return static_cast<int>(std::trunc(d - kFirstScrollDay)) / 7; }

std::optional<sys::TDateTime> ScrollTarget(vcl::TScrollCode code, int pos, sys::TDateTime first,
                                           sys::TDateTime last, int pageDays) {
  // Each result is a day inside the wanted week: line up gives the Saturday before the page and
  // page down the day after it. On a 42-day page, page up gives first minus 41, a Monday six weeks
  // back.
  switch (code) {
    case vcl::scLineUp: return first - 1;
    case vcl::scLineDown: return first + 7;
    case vcl::scPageUp: return first - (pageDays - 1);
    case vcl::scPageDown: return last + 1;
    case vcl::scPosition: return kFirstScrollDay + 7.0 * pos;
    default: return std::nullopt;
  }
}

sys::TDateTime PosToDateTime(int pos) {
  // Position 12 gives year 1985 and month 0, which becomes December 1984; position 13 gives
  // January 1985, and DateTimeToPos maps that back to 13.
  int year = 1984 + pos / 12, month = pos % 12;
  if (month == 0) {
    month = 12;
    --year;
  }
  return sys::EncodeDate(year, month, 1);
}

int DateTimeToPos(sys::TDateTime date) {
  int y, m, d;
  sys::DecodeDate(date, y, m, d);
  return (y - 1984) * 12 + m;
}

void SetCaptionFont(vcl::TFont& f, int size, bool bold) {
  f.SetName(kCaptionFontName);
  f.SetSize(size);
  f.SetStyle(bold ? vcl::TFontStyles{vcl::fsBold} : vcl::TFontStyles{0});
}

void PaintWeekCaption(vcl::TPaintBox& box, int colWidth) {
  vcl::TCanvas& cv = *box.Canvas();
  SetCaptionFont(*cv.Font, 9, false);
  cv.Brush->Style = vcl::bsClear;
  const int half = colWidth / 2;
  // Each name starts at its column's midpoint: with colWidth 76, x = 38, 114, … 494.
  for (int i = 1; i <= 7; ++i) cv.TextOut((2 * i - 1) * half, 4, kWeekDayNames[i - 1]);
  cv.Brush->Style = vcl::bsSolid;
  cv.Pen->Color = vcl::clBlack;
  cv.Pen->Width = 1;
  cv.MoveTo(0, 0);
  cv.LineTo(box.Width(), 0);
}

void PaintMonthName(vcl::TPaintBox& box, sys::TDateTime first, bool bold) {
  vcl::TCanvas& cv = *box.Canvas();
  if (bold) SetCaptionFont(*cv.Font, 9, true);
  cv.Brush->Color = box.Color();
  cv.TextOut(10, 3, sys::FormatDateTime("yyyy'年'm'月        '", first));
}

void DrawDayHeader(vcl::TCanvas& cv, const vcl::TRect& r, sys::TDateTime date, vcl::TColor back, vcl::TColor text) {
  cv.Brush->Style = vcl::bsSolid;
  cv.Brush->Color = back;
  // Only the top kHeaderBand (13) pixels are filled; the rest of the cell is left to the caller.
  cv.FillRect({r.Left, r.Top, r.Right, r.Top + kHeaderBand});
  int year, month, day;
  sys::DecodeDate(date, year, month, day);
  SetCaptionFont(*cv.Font, 9, true);
  cv.Font->SetColor(text);
  // With a clear brush the text paints no background of its own over the band; the solid style is
  // restored at the end for later fills.
  cv.Brush->Style = vcl::bsClear;
  cv.TextOut(r.Left + 1, r.Top + 1,
             day == 1 ? std::to_string(month) + "月" + std::to_string(day) + "日" : sys::FormatDateTime("d", date));
  cv.Font->SetStyle(0);
  // The lunar day uses regular weight and starts 25 pixels in from the cell's right edge.
  cv.TextOut(r.Right - 25, r.Top + 1, CnDayOfDate(date));
  cv.Brush->Style = vcl::bsSolid;
}

}  // namespace KWPrjStruct::calendar_page
