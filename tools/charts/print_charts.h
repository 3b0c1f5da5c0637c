#pragma once
// The chart page printers: a whole chart cut into pages of the printable
// area, row by row (page i is column i mod XLength, row i div XLength), each
// page recorded by the page picture of TPrintInterface with the chart as its
// content. Every page draws only its own part of the chart, with selection
// marks left out. A chart makes its printer in GetPrintHandle, keeps it and
// destroys it with itself.

#include <string>

#include "tools/charts/print_interface.h"

namespace KWPrjStruct {

class TVXDblCode;
class TVXGantt;
class TVXLogical;
class TVXNetChart;

// The Gantt chart with the bound project grid's columns at its left: every
// page shows its slice of the combined picture (grid, then chart), so the
// grid shows on the pages of the first column or columns.
class TVXGanttPrint : public TPrintInterface {
 public:
  explicit TVXGanttPrint(TVXGantt* chart) : Chart(chart) {}

  std::string GetName() const override { return "Gantt"; }
  int GetPageCount() override { return XLength() * YLength(); }
  int GetPropertyCount() override { return 0; }
  gdi::HENHMETAFILE MakeMetalFile(int page) override;

  int XLength();
  int YLength();
  // The bound grid's print width, 0 without a grid.
  int GridWidth();
  // The grid's columns into r, when a grid is bound.
  void PaintGrid(gdi::Dc& dc, const gdi::TRect& r);

  TVXGantt* Chart;  // not owned
};

// A chart whose whole picture is its total width and height (the network and
// the double-code chart): the pages tile it, each drawing its own part.
template <class TChart>
class TWholePicturePrint : public TPrintInterface {
 public:
  explicit TWholePicturePrint(TChart* chart) : Chart(chart) {}

  int GetPageCount() override { return XLength() * YLength(); }
  int GetPropertyCount() override { return 0; }
  gdi::HENHMETAFILE MakeMetalFile(int page) override;

  int XLength();
  int YLength();

  TChart* Chart;  // not owned
};

class TVXNetChartPrint : public TWholePicturePrint<TVXNetChart> {
 public:
  using TWholePicturePrint::TWholePicturePrint;
  std::string GetName() const override { return "NetChart"; }
};

// The double-code chart prints under the network chart's name.
class TVXDblCodePrint : public TWholePicturePrint<TVXDblCode> {
 public:
  using TWholePicturePrint::TWholePicturePrint;
  std::string GetName() const override { return "NetChart"; }
};

// The logical chart: the pages tile the picture's extent (every box with its
// background and the arrows, and at least the control's client area), moved
// so that it starts at (0, 0); side columns left of the control print too.
class TVXLogicalPrint : public TPrintInterface {
 public:
  explicit TVXLogicalPrint(TVXLogical* chart) : Chart(chart) {}

  std::string GetName() const override { return "Logical"; }
  int GetPageCount() override { return XLength() * YLength(); }
  int GetPropertyCount() override { return 0; }
  gdi::HENHMETAFILE MakeMetalFile(int page) override;

  int XLength();
  int YLength();

  TVXLogical* Chart;  // not owned
};

}  // namespace KWPrjStruct
