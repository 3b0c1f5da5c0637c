#pragma once
// The legend printers: one page each, explaining a chart's styles. The
// Gantt legend draws the bar and line styles of a TGanttSet record from the
// printable corner; the network legend draws the node styles of a network
// chart as a table filling the printable area. Legends are never scaled: a
// legend larger than the printable area is cut by the page's margins. The
// page number, when shown, is in the screen's icon font.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include "platform/base/date_time.h"
#include "tools/charts/bar_draw.h"
#include "tools/charts/link_draw.h"
#include "tools/charts/print_interface.h"

namespace KWPrjStruct {

// The Gantt chart's settings as module code passes them by value. The order
// and widths of the fields are fixed (the platform's natural alignment); the
// legend shows the four colours and the bar styles, the other fields travel
// with the record for the caller.
struct TGanttSet {
  // The bar styles, in the order the Gantt chart keeps its own.
  enum Bar {
    NotStart, CriticalNotStart, Started, CriticalStarted, Overed, CriticalOvered, Abstract, Marker,
    ForeignNotStart, CriticalForeignNotStart, ForeignStarted, CriticalForeignStarted, ForeignOvered,
    CriticalForeignOvered, ForeignAbstract, ForeignMarker, ForeignProject, BarCount
  };

  std::uint8_t Options[4] = {};
  TColor LineColor = 0;
  TColor CriticalLineColor = 0;
  TColor CalendarBkColor = 0;
  TColor CalendarColor = 0;
  std::int32_t Values[2] = {};
  T2BarDraw Bars[BarCount];
  std::int32_t MoreValues[6] = {};
  std::uint8_t Option5 = 0;
  sys::TDateTime Date = 0;
  std::uint8_t Option6 = 0;
  std::int32_t Value7 = 0;
};

// The record's layout: each field right after the one before it, at its
// natural alignment, with the widths listed.
namespace gantt_set_layout {
constexpr std::size_t After(std::size_t end, std::size_t align) { return (end + align - 1) / align * align; }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(std::is_trivially_copyable_v<TGanttSet>, "passed by value across the library boundary");
static_assert(sizeof(TColor) == 4 && sizeof(std::int32_t) == 4 && sizeof(sys::TDateTime) == 8);
static_assert(offsetof(TGanttSet, Options) == 0 && sizeof(TGanttSet::Options) == 4);
static_assert(offsetof(TGanttSet, LineColor) == 4);
static_assert(offsetof(TGanttSet, CriticalLineColor) == 8);
static_assert(offsetof(TGanttSet, CalendarBkColor) == 12);
static_assert(offsetof(TGanttSet, CalendarColor) == 16);
static_assert(offsetof(TGanttSet, Values) == 20 && sizeof(TGanttSet::Values) == 8);
static_assert(offsetof(TGanttSet, Bars) == After(28, alignof(T2BarDraw)));
static_assert(sizeof(TGanttSet::Bars) == 17 * sizeof(T2BarDraw));
static_assert(offsetof(TGanttSet, MoreValues) == After(offsetof(TGanttSet, Bars) + sizeof(TGanttSet::Bars), 4));
static_assert(sizeof(TGanttSet::MoreValues) == 24);
static_assert(offsetof(TGanttSet, Option5) == offsetof(TGanttSet, MoreValues) + 24);
static_assert(offsetof(TGanttSet, Date) == After(offsetof(TGanttSet, Option5) + 1, alignof(sys::TDateTime)));
static_assert(offsetof(TGanttSet, Option6) == offsetof(TGanttSet, Date) + 8);
static_assert(offsetof(TGanttSet, Value7) == After(offsetof(TGanttSet, Option6) + 1, 4));
#pragma GCC diagnostic pop
}  // namespace gantt_set_layout

// The Gantt legend.
class TVXGanttSetPrint : public TPrintInterface {
 public:
  explicit TVXGanttSetPrint(const TGanttSet& set) : GanttSet(set) {}

  std::string GetName() const override { return "GanttSet"; }
  int GetPageCount() override { return 1; }
  int GetPropertyCount() override { return 0; }
  gdi::HENHMETAFILE MakeMetalFile(int page) override;
  int XLength() const { return 1; }
  int YLength() const { return 1; }

  // The legend from r's top-left corner.
  void DrawGanttSet(gdi::Dc& dc, const gdi::TRect& r);
  // One swatch or bar cell: the pattern in the colour, outlined in it.
  void DrawRect(gdi::Dc& dc, const gdi::TRect& r, int pattern, TColor color);
  // One label, single-line and vertically centred (right-aligned unless
  // format says otherwise).
  void DrawSetText(gdi::Dc& dc, const gdi::TRect& r, const std::string& text, const gdi::HFONT& font, TColor color,
                   unsigned align = gdi::DT_RIGHT);

  TGanttSet GanttSet;
};

class TVXNetChart;

// The network chart's eighteen node styles in the legend's row order.
using TNetChartStyles = std::array<TFrameDraw, 18>;
// The styles of the chart, read through its getters.
TNetChartStyles NetChartStyles(TVXNetChart& chart);

// The network legend: a title row and one row per node style. The styles are
// read from the chart each time the page is made.
class TVXNetChartSetPrint : public TPrintInterface {
 public:
  using StyleSource = std::function<TNetChartStyles()>;
  // The chart is not owned; it must outlive the printer.
  explicit TVXNetChartSetPrint(TVXNetChart* chart);
  explicit TVXNetChartSetPrint(StyleSource styles) : Styles(std::move(styles)) {}

  std::string GetName() const override { return "NetChartSet"; }
  int GetPageCount() override { return 1; }
  int GetPropertyCount() override { return 0; }
  gdi::HENHMETAFILE MakeMetalFile(int page) override;
  int XLength() const { return 1; }
  int YLength() const { return 1; }

  // The row labels, top to bottom.
  static const std::array<const char*, 18>& RowLabels();

  // The table into r: rows of r's height div 19.
  void DrawNetSet(gdi::Dc& dc, const gdi::TRect& r);
  void DrawGridTitle(gdi::Dc& dc, const gdi::TRect& r, const gdi::HFONT& font);
  void DrawNetSetRow(gdi::Dc& dc, const TFrameDraw& style, const gdi::TRect& r, const std::string& label,
                     const gdi::HFONT& font);
  void DrawBGColorRect(gdi::Dc& dc, const TFrameDraw& style, const gdi::TRect& r);
  // The outline of the style's Shape (a rectangle for a shape outside 0..3).
  void DrawBordStyleRect(gdi::Dc& dc, const TFrameDraw& style, const gdi::TRect& r);
  void DrawPatternRect(gdi::Dc& dc, const TFrameDraw& style, const gdi::TRect& r);
  void DrawLineColorRect(gdi::Dc& dc, const TFrameDraw& style, const gdi::TRect& r);
  void DrawSignRect(gdi::Dc& dc, const TFrameDraw& style, const gdi::TRect& r);
  // A label centred in r.
  void DrawSetText(gdi::Dc& dc, const gdi::TRect& r, const std::string& text, const gdi::HFONT& font, TColor color);

  StyleSource Styles;
};

}  // namespace KWPrjStruct
