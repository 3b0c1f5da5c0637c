/*
 * Builds the three chart page printers on the page tiling of TPrintInterface. Each printer counts
 * pages across and down with PagesAlong, from the chart's extent and the printable size.
 * MakeMetalFile gives PagePicture a drawing lambda that paints the part of the chart under one
 * page's tile. The Gantt printer treats the bound grid and the chart as one picture with the grid
 * first, so the grid's print width adds to the width. The network and double-code printers tile
 * their total size, and the logical printer tiles its picture bounds. Without a chart each printer
 * counts one page and makes no picture.
 */
#include "tools/charts/print_charts.h"

#include <algorithm>

#include "tools/charts/dc_chart.h"
#include "tools/charts/gantt.h"
#include "tools/charts/logical_chart.h"
#include "tools/charts/net_chart.h"
#include "tools/charts/prj_grid.h"

namespace KWPrjStruct {

// ---------------------------------------------------------------- Gantt chart

int TVXGanttPrint::GridWidth() {
  // The grid is asked of the chart on every call, so binding a grid later changes the width and
  // page count without a new printer.
  TPrjGrid* grid = Chart ? Chart->GetBindGrid() : nullptr;
  return grid ? grid->PrintWidth() : 0;
}

void TVXGanttPrint::PaintGrid(gdi::Dc& dc, const gdi::TRect& r) {
  if (TPrjGrid* grid = Chart ? Chart->GetBindGrid() : nullptr) grid->Print(dc, r);
}

int TVXGanttPrint::XLength() {
  if (!Chart) return 1;
  // The 64-bit sum cannot overflow before PagesAlong divides. For example, a 1500 px chart plus a
  // 400 px grid over 700 px printable gives 3 pages across.
  return PagesAlong(std::int64_t{Chart->GetTotalWidth()} + GridWidth(), PrintableWidthPx);
}

int TVXGanttPrint::YLength() { return Chart ? PagesAlong(Chart->GetTotalHeight(), PrintableHeightPx) : 1; }

gdi::HENHMETAFILE TVXGanttPrint::MakeMetalFile(int page) {
  if (!Chart) return nullptr;
  const int g = GridWidth(), w = Chart->GetTotalWidth(), h = Chart->GetTotalHeight();
  auto draw = [&](gdi::Dc& dc, const PageTile& tile) {
    const gdi::TRect& c = tile.content;
    // The chart right of the grid: the tile in the chart's own pixels.
    dc.SetViewportOrgEx(LeftMarginPx + g, TopMarginPx);
    // Chart pixel 0 lands at picture x g, so the tile, which is in picture coordinates, is moved
    // left by g into the chart's own coordinates.
    Chart->Draw(dc, {0, 0, w, h}, h, {c.Left - g, c.Top, c.Right - g, c.Bottom});
    // The grid over the chart's first pixel column, on the pages that show it.
    if (g > 0 && c.Left < g + 1) {
      dc.SetViewportOrgEx(LeftMarginPx, TopMarginPx);
      // The rows are clamped to 0..h, so the grid is asked only for rows the chart has.
      PaintGrid(dc, {0, std::max(0, c.Top), g + 1, std::min(h, c.Bottom)});
    }
  };
  return PagePicture(page, XLength(), draw, *Chart->ChartFont());
}

// ---------------------------------------------------------------- network and double-code charts

template <class TChart>
int TWholePicturePrint<TChart>::XLength() {
  return Chart ? PagesAlong(Chart->GetTotalWidth(), PrintableWidthPx) : 1;
}

template <class TChart>
int TWholePicturePrint<TChart>::YLength() {
  return Chart ? PagesAlong(Chart->GetTotalHeight(), PrintableHeightPx) : 1;
}

template <class TChart>
gdi::HENHMETAFILE TWholePicturePrint<TChart>::MakeMetalFile(int page) {
  if (!Chart) return nullptr;
  // The chart's extent is measured over every node: once a page.
  const int w = Chart->GetTotalWidth(), h = Chart->GetTotalHeight();
  // The page count comes from the w and h measured once above and is passed to PagePicture, so the
  // footer does not call GetPageCount, which would measure the chart again.
  const int across = PagesAlong(w, PrintableWidthPx), count = across * PagesAlong(h, PrintableHeightPx);
  auto draw = [&](gdi::Dc& dc, const PageTile& tile) {
    const gdi::TRect& c = tile.content;
    // On page 0 the content starts at minus the left margin; the clamp turns that into 0 and keeps
    // the right and bottom edges within the chart.
    Chart->Draw(dc, {std::max(0, c.Left), std::max(0, c.Top), std::min(w, c.Right), std::min(h, c.Bottom)}, false);
  };
  return PagePicture(page, across, draw, *Chart->Font(), count);
}

// The template's members are defined only in this file, so both chart types are instantiated here.
template class TWholePicturePrint<TVXNetChart>;
template class TWholePicturePrint<TVXDblCode>;

// ---------------------------------------------------------------- logical chart

int TVXLogicalPrint::XLength() { return Chart ? PagesAlong(Chart->PictureBounds().Width(), PrintableWidthPx) : 1; }

int TVXLogicalPrint::YLength() { return Chart ? PagesAlong(Chart->PictureBounds().Height(), PrintableHeightPx) : 1; }

gdi::HENHMETAFILE TVXLogicalPrint::MakeMetalFile(int page) {
  if (!Chart) return nullptr;
  const gdi::TRect bounds = Chart->PictureBounds();
  // The tile is ignored and the whole chart is drawn; PagePicture then drops the records that
  // cannot reach this page's frame.
  auto draw = [&](gdi::Dc& dc, const PageTile&) {
    // Side columns can give the bounds a negative Left; subtracting the corner makes it print at
    // the margins.
    dc.SetViewportOrgEx(LeftMarginPx - bounds.Left, TopMarginPx - bounds.Top);
    Chart->Draw(dc, false);
  };
  return PagePicture(page, XLength(), draw, *Chart->Font());
}

}  // namespace KWPrjStruct
