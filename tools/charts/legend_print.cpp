/*
 * Draws two printable legends: the Gantt chart's style set and the network chart's eighteen frame
 * styles. Each MakeMetalFile builds a picture only for page 0 through PagePicture, drawing over
 * the printable area. The Gantt legend places labelled colour swatches and pattern bars at fixed
 * pixel offsets in two columns. The network legend is a grid with a title row and one row per
 * style; each row is a 150-pixel label followed by five equal cells drawn by the Draw*Rect
 * helpers. CellScope puts the brush, pen and text colour back after each cell, so one cell's
 * drawing state does not carry into the next.
 */
#include "tools/charts/legend_print.h"

#include "platform/vcl/forms.h"
#include "tools/charts/net_chart.h"
#include "tools/controls/flat_controls.h"

namespace KWPrjStruct {

namespace {

// Every legend text is one vertically centred line; callers add only the horizontal alignment.
constexpr unsigned kOneLine = gdi::DT_SINGLELINE | gdi::DT_VCENTER;

// A "宋体" font of the given points at the legend's pixels per inch.
gdi::HFONT SongFont(int points, int ppi) {
  vcl::TFont font;
  font.PixelsPerInch = ppi;
  font.SetName("宋体");
  font.SetSize(points);
  font.SetCharset(134);
  return CreateFontByTFont(&font);
}

// Brush, pen and text colour of a cell, restored at the end of the scope.
class CellScope {
 public:
  // Records the brush, pen and text colour in place at construction, and the destructor selects
  // them back. Copying is deleted so that this restore happens exactly once.
  explicit CellScope(gdi::Dc& dc) : dc_(dc), brush_(dc.CurrentBrush()), pen_(dc.CurrentPen()), text_(dc.GetTextColor()) {}
  ~CellScope() {
    dc_.SelectObject(brush_);
    dc_.SelectObject(pen_);
    dc_.SetTextColor(text_);
  }
  CellScope(const CellScope&) = delete;
  CellScope& operator=(const CellScope&) = delete;

 private:
  gdi::Dc& dc_;
  gdi::HBRUSH brush_;
  gdi::HPEN pen_;
  gdi::COLORREF text_;
};

}  // namespace

// ---------------------------------------------------------------- Gantt legend

void TVXGanttSetPrint::DrawRect(gdi::Dc& dc, const gdi::TRect& r, int pattern, TColor color) {
  CellScope keep(dc);
  const gdi::COLORREF rgb = gdi::ColorToRGB(color);
  // The text colour is set as well as the brush, so a bitmap pattern's foreground is drawn in the
  // cell's colour too.
  dc.SetTextColor(rgb);
  const gdi::HBITMAP bits = TPattern::Pattern(pattern);
  // When TPattern gives no bitmap for the pattern number, the cell is filled with a solid brush of
  // the colour instead.
  dc.SelectObject(bits ? gdi::CreatePatternBrush(bits) : gdi::CreateSolidBrush(rgb));
  dc.SelectObject(gdi::CreatePen(gdi::PS_SOLID, 1, rgb));
  // Insetting 2 px top and bottom leaves a 4-pixel gap between cells that are stacked 20 px apart.
  dc.Rectangle(r.Left, r.Top + 2, r.Right, r.Bottom - 2);
}

void TVXGanttSetPrint::DrawSetText(gdi::Dc& dc, const gdi::TRect& r, const std::string& text, const gdi::HFONT& font,
                                   TColor color, unsigned align) {
  gdi::SelectGuard f(dc, font);
  // The font is restored by the guard, but the text colour must be restored by hand; it is saved
  // here and set back after drawing.
  const gdi::COLORREF old = dc.SetTextColor(gdi::ColorToRGB(color));
  gdi::TRect box = r;
  dc.DrawText(text, box, kOneLine | align);
  dc.SetTextColor(old);
}

void TVXGanttSetPrint::DrawGanttSet(gdi::Dc& dc, const gdi::TRect& r) {
  // kSecond is the x offset of the second column, 120+4+100+4+100+4 = 332: a label and two cells
  // with their gaps. A heading spans kSecond + kLabel = 452 px.
  constexpr int kRow = 20, kLabel = 120, kGap = 4, kCell = 100, kSecond = kLabel + kGap + kCell + kGap + kCell + kGap;
  const gdi::HFONT heading = SongFont(12, ScreenPixelsPerInch), label = SongFont(9, ScreenPixelsPerInch);
  const int x = r.Left, y = r.Top;
  const TGanttSet& s = GanttSet;

  auto headingAt = [&](int dy, const char* text) {
    DrawSetText(dc, {x, y + dy, x + kSecond + kLabel, y + dy + kRow}, text, heading, gdi::clBlack, gdi::DT_LEFT);
  };
  auto labelAt = [&](int column, int dy, const char* text) {
    const int l = x + column * kSecond;
    DrawSetText(dc, {l, y + dy, l + kLabel, y + dy + kRow}, text, label, gdi::clBlack);
  };
  auto swatch = [&](int column, int dy, TColor color) {
    const int l = x + column * kSecond + kLabel + kGap;
    DrawRect(dc, {l, y + dy, l + kCell, y + dy + kRow}, 0, color);
  };
  // A bar is a solid swatch of its colour, followed by a second cell to its right in the bar's own
  // pattern.
  auto bar = [&](int column, int dy, const TBarDraw& b) {
    swatch(column, dy, b.Color);
    const int l = x + column * kSecond + kLabel + kGap + kCell + kGap;
    DrawRect(dc, {l, y + dy, l + kCell, y + dy + kRow}, b.Pattern, b.Color);
  };

  // The general rows sit at dy 20, 40, 60 and 80, one per kRow of 20 px under the heading.
  headingAt(0, "一般");
  labelAt(0, 20, "关系线颜色：");
  swatch(0, 20, s.LineColor);
  labelAt(0, 40, "关键线颜色：");
  swatch(0, 40, s.CriticalLineColor);
  labelAt(0, 60, "日历底色：");
  swatch(0, 60, s.CalendarBkColor);
  labelAt(0, 80, "日历颜色：");
  swatch(0, 80, s.CalendarColor);

  // The three two-column rows of a section: plan bars, actual bars, milestone and summary.
  auto section = [&](int dy, TGanttSet::Bar notStart, TGanttSet::Bar criticalNotStart, TGanttSet::Bar started,
                     TGanttSet::Bar overed, TGanttSet::Bar marker, TGanttSet::Bar abstract) {
    labelAt(0, dy, "计划：");
    bar(0, dy, s.Bars[notStart]);
    labelAt(1, dy, "关键任务计划：");
    bar(1, dy, s.Bars[criticalNotStart]);
    labelAt(0, dy + 20, "实际已开工：");
    bar(0, dy + 20, s.Bars[started].ActualBar);
    labelAt(1, dy + 20, "实际已完工：");
    bar(1, dy + 20, s.Bars[overed].ActualBar);
    labelAt(0, dy + 40, "里程碑：");
    // A milestone has no bar, so only its head colour is shown.
    swatch(0, dy + 40, s.Bars[marker].Head.Color);
    labelAt(1, dy + 40, "任务分组：");
    bar(1, dy + 40, s.Bars[abstract]);
  };
  // The section at 130 fills rows 130, 150 and 170. The foreign-project row follows at 190, and
  // the second heading at 220 leaves room above the foreign section starting at 240.
  headingAt(110, "项目任务");
  section(130, TGanttSet::NotStart, TGanttSet::CriticalNotStart, TGanttSet::Started, TGanttSet::Overed,
          TGanttSet::Marker, TGanttSet::Abstract);
  labelAt(0, 190, "外部工程：");
  bar(0, 190, s.Bars[TGanttSet::ForeignProject]);
  headingAt(220, "外部工程任务");
  section(240, TGanttSet::ForeignNotStart, TGanttSet::CriticalForeignNotStart, TGanttSet::ForeignStarted,
          TGanttSet::ForeignOvered, TGanttSet::ForeignMarker, TGanttSet::ForeignAbstract);
}

gdi::HENHMETAFILE TVXGanttSetPrint::MakeMetalFile(int page) {
  // Only one page exists; any other page number yields no picture.
  if (page != 0) return nullptr;
  return PagePicture(
      0, 1, [&](gdi::Dc& dc, const PageTile&) { DrawGanttSet(dc, {0, 0, PrintableWidthPx, PrintableHeightPx}); },
      vcl::Screen->IconFont());
}

// ---------------------------------------------------------------- network legend

TNetChartStyles NetChartStyles(TVXNetChart& c) {
  // The order here must match RowLabels, because DrawNetSet labels style i with RowLabels()[i].
  return {*c.CriticalNotStartDraw(), *c.CriticalStartedDraw(), *c.CriticalOveredDraw(), *c.NotStartDraw(),
          *c.StartedDraw(),          *c.OveredDraw(),          *c.AbstractDraw(),       *c.MarkerDraw(),
          *c.WarningDraw(),          *c.ForeignNotStartDraw(), *c.CriticalForeignNotStartDraw(),
          *c.ForeignStartedDraw(),   *c.CriticalForeignStartedDraw(), *c.ForeignOveredDraw(),
          *c.CriticalForeignOveredDraw(), *c.ForeignAbstractDraw(), *c.ForeignMarkerDraw(), *c.ForeignProjectDraw()};
}

TVXNetChartSetPrint::TVXNetChartSetPrint(TVXNetChart* chart)
    : Styles(chart ? StyleSource([chart] { return NetChartStyles(*chart); }) : StyleSource()) {}

const std::array<const char*, 18>& TVXNetChartSetPrint::RowLabels() {
  static const std::array<const char*, 18> labels = {
      "关键未开工", "关键已开工", "关键已完工", "未开工", "已开工", "已完工",
      "摘要任务", "里程碑", "工程量完成不足", "外部未开工", "外部关键任务未开工", "外部已开工",
      "外部关键任务已开工", "外部已完工", "外部关键任务已完工", "外部摘要任务", "外部里程碑", "外部工程"};
  return labels;
}

void TVXNetChartSetPrint::DrawSetText(gdi::Dc& dc, const gdi::TRect& r, const std::string& text,
                                      const gdi::HFONT& font, TColor color) {
  gdi::SelectGuard f(dc, font);
  const gdi::COLORREF old = dc.SetTextColor(gdi::ColorToRGB(color));
  gdi::TRect box = r;
  dc.DrawText(text, box, kOneLine | gdi::DT_CENTER);
  dc.SetTextColor(old);
}

void TVXNetChartSetPrint::DrawBGColorRect(gdi::Dc& dc, const TFrameDraw& style, const gdi::TRect& r) {
  // The fill colour is shown as a solid rectangle inset 2 px inside the cell.
  CellScope keep(dc);
  dc.SelectObject(gdi::CreateSolidBrush(gdi::ColorToRGB(style.FillColor)));
  dc.Rectangle(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2);
}

void TVXNetChartSetPrint::DrawBordStyleRect(gdi::Dc& dc, const TFrameDraw& style, const gdi::TRect& r) {
  CellScope keep(dc);
  dc.SelectObject(gdi::GetStockObject(gdi::WHITE_BRUSH));
  dc.SetTextColor(gdi::RGB(0, 0, 0));
  // The shape is inset 3 px inside the cell, and m is its vertical middle. Shape 1 has its top
  // edge shifted 5 px right of the bottom, shape 2 has it shifted left, and shape 3 is a hexagon
  // whose points lie at mid-height. Any other value draws a plain rectangle.
  const int e = r.Left + 3, f = r.Top + 3, g = r.Right - 3, k = r.Bottom - 3, m = (f + k) / 2;
  std::vector<gdi::TPoint> shape;
  switch (style.Shape) {
    case 1: shape = {{e + 5, f}, {g, f}, {g - 5, k}, {e, k}}; break;
    case 2: shape = {{e, f}, {g - 5, f}, {g, k}, {e + 5, k}}; break;
    case 3: shape = {{e + 5, f}, {g - 5, f}, {g, m}, {g - 5, k}, {e + 5, k}, {e, m}}; break;
    default: shape = {{e, f}, {g, f}, {g, k}, {e, k}}; break;
  }
  dc.Polygon(shape.data(), static_cast<int>(shape.size()));
}

void TVXNetChartSetPrint::DrawPatternRect(gdi::Dc& dc, const TFrameDraw& style, const gdi::TRect& r) {
  CellScope keep(dc);
  const gdi::HBITMAP bits = TPattern::Pattern(style.Pattern);
  dc.SelectObject(bits ? gdi::CreatePatternBrush(bits) : gdi::CreateSolidBrush(gdi::ColorToRGB(style.FillColor)));
  // As in DrawRect, the text colour makes a bitmap pattern appear in the fill colour; with no
  // bitmap, a solid fill is used.
  dc.SetTextColor(gdi::ColorToRGB(style.FillColor));
  dc.Rectangle(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2);
}

void TVXNetChartSetPrint::DrawLineColorRect(gdi::Dc& dc, const TFrameDraw& style, const gdi::TRect& r) {
  CellScope keep(dc);
  // The frame colour is shown as a filled block, not as an outline.
  dc.SelectObject(gdi::CreateSolidBrush(gdi::ColorToRGB(style.FrameColor)));
  dc.Rectangle(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2);
}

void TVXNetChartSetPrint::DrawSignRect(gdi::Dc& dc, const TFrameDraw& style, const gdi::TRect& r) {
  CellScope keep(dc);
  const int l = r.Left + 2, t = r.Top + 2, rt = r.Right - 2, b = r.Bottom - 2;
  const gdi::TPoint outline[] = {{l, t}, {rt, t}, {rt, b}, {l, b}, {l, t}};
  // The fifth point repeats the first, which closes the outline.
  dc.Polyline(outline, 5);
  // A positive CrossLines draws the bottom-left to top-right diagonal, and a value of 2 adds the
  // other diagonal to form a cross. Any other positive value draws the single diagonal only.
  if (style.CrossLines > 0) {
    dc.MoveToEx(l, b);
    dc.LineTo(rt, t);
  }
  if (style.CrossLines == 2) {
    dc.MoveToEx(l, t);
    dc.LineTo(rt, b);
  }
}

void TVXNetChartSetPrint::DrawGridTitle(gdi::Dc& dc, const gdi::TRect& r, const gdi::HFONT& font) {
  static const char* const titles[] = {"任务类型", "底色", "边框类型", "底纹", "直线颜色", "标记"};
  // The five columns share what is left after the 150-pixel label. For example, a width of 750
  // gives (750-150)/5 = 120; the remainder of the division is left blank at the right.
  const int w = (r.Right - r.Left - 150) / 5;
  DrawSetText(dc, {r.Left, r.Top, r.Left + 150, r.Bottom}, titles[0], font, gdi::clBlack);
  for (int i = 0; i < 5; ++i)
    DrawSetText(dc, {r.Left + 150 + i * w, r.Top, r.Left + 150 + (i + 1) * w, r.Bottom}, titles[i + 1], font, gdi::clBlack);
}

void TVXNetChartSetPrint::DrawNetSetRow(gdi::Dc& dc, const TFrameDraw& style, const gdi::TRect& r,
                                        const std::string& label, const gdi::HFONT& font) {
  const int w = (r.Right - r.Left - 150) / 5;
  // Cells use the same width formula as DrawGridTitle, so their columns line up under the titles.
  auto cell = [&](int i) { return gdi::TRect{r.Left + 150 + i * w, r.Top, r.Left + 150 + (i + 1) * w, r.Bottom}; };
  DrawSetText(dc, {r.Left, r.Top, r.Left + 150, r.Bottom}, label, font, gdi::clBlack);
  DrawBGColorRect(dc, style, cell(0));
  DrawBordStyleRect(dc, style, cell(1));
  DrawPatternRect(dc, style, cell(2));
  DrawLineColorRect(dc, style, cell(3));
  DrawSignRect(dc, style, cell(4));
}

void TVXNetChartSetPrint::DrawNetSet(gdi::Dc& dc, const gdi::TRect& r) {
  const gdi::HFONT font = SongFont(9, ScreenPixelsPerInch);
  // The height is split into nineteen rows: the title plus eighteen styles. For example, 950 px
  // gives 50 px per row.
  const int h = (r.Bottom - r.Top) / 19;
  DrawGridTitle(dc, {r.Left, r.Top, r.Right, r.Top + h}, font);
  // The title row is drawn even when no style source is set.
  if (!Styles) return;
  const TNetChartStyles styles = Styles();
  for (std::size_t i = 0; i < styles.size(); ++i) {
    // Row i sits one row below its index, because row 0 holds the titles.
    const int top = r.Top + static_cast<int>(i + 1) * h;
    DrawNetSetRow(dc, styles[i], {r.Left, top, r.Right, top + h}, RowLabels()[i], font);
  }
}

gdi::HENHMETAFILE TVXNetChartSetPrint::MakeMetalFile(int page) {
  if (page != 0) return nullptr;
  return PagePicture(
      0, 1, [&](gdi::Dc& dc, const PageTile&) { DrawNetSet(dc, {0, 0, PrintableWidthPx, PrintableHeightPx}); },
      vcl::Screen->IconFont());
}

}  // namespace KWPrjStruct
