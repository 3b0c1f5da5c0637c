#pragma once
// What the month view and the task calendar share: the panel's children (a
// scroll bar counting weeks since 1984, and an inner panel holding the month
// caption, the weekday caption and the day grid), paging by whole weeks, the
// two captions and the day-number band of a cell.

#include <optional>

#include "platform/base/date_time.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/views_controls.h"
#include "tools/grid/custom_grid.h"

namespace KWPrjStruct {

// Serial day of Sunday 1 January 1984, the week the scroll position counts from.
constexpr int kFirstScrollDay = 30682;
constexpr int kScrollMax = 3444;

namespace calendar_page {

constexpr int kHeaderBand = 13;  // the day-number band of a cell

// The children of a calendar panel; the panel frees them.
struct Frame {
  vcl::TScrollBar* scrollBar = nullptr;
  vcl::TPanel* inner = nullptr;
  vcl::TPaintBox* monthCaption = nullptr;
  vcl::TPaintBox* weekCaption = nullptr;
  void Free();
};

// Sizes the panel (560 x 427, lowered, "宋体" 9 pt) and makes its children:
// the vertical scroll bar on the right (1 .. 3444) and the inner panel with
// the month caption (18 px) and the weekday caption (20 px) at its top.
Frame BuildFrame(vcl::TPanel& panel);
// Puts the day grid below the captions: 7 columns of 76 x 64 cells, one
// pixel lines, no scroll bars, no default drawing.
void PlaceGrid(const Frame& frame, vcl::TCustomGrid& grid, int rows);
void ApplyFlat(vcl::TPanel& panel, const Frame& frame, vcl::TCustomGrid& grid, bool flat);
// The colour of the inner panel and both caption boxes.
void SetFrameColor(const Frame& frame, vcl::TColor c);

// The Sunday on or before the day of d.
sys::TDateTime PageStart(sys::TDateTime d);
// Weeks from the first scroll day to d (the scroll bar clamps it).
int ScrollPosition(sys::TDateTime d);
// The day a scroll code pages to (the page is the week of that day), for a
// page of pageDays days from first to last; nothing for codes that do not
// page.
std::optional<sys::TDateTime> ScrollTarget(vcl::TScrollCode code, int pos, sys::TDateTime first,
                                           sys::TDateTime last, int pageDays);

// Months counted from January 1984 (1 = January 1984).
sys::TDateTime PosToDateTime(int pos);
int DateTimeToPos(sys::TDateTime date);

void SetCaptionFont(vcl::TFont& f, int size, bool bold);
// The weekday names, Sunday first, each centred over its column.
void PaintWeekCaption(vcl::TPaintBox& box, int colWidth);
// "yyyy年m月" of the page's first day at (10, 3).
void PaintMonthName(vcl::TPaintBox& box, sys::TDateTime first, bool bold);
// The band across the cell's top: the day number in bold ("3月1日" on the
// first of a month) and the lunar day at the right.
void DrawDayHeader(vcl::TCanvas& cv, const vcl::TRect& r, sys::TDateTime date, vcl::TColor back, vcl::TColor text);

}  // namespace calendar_page
}  // namespace KWPrjStruct
