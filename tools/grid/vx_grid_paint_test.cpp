// The data-entry grid's painting, read from a recording Dc: row colours by
// banding index, the current row and cell, merged titles and sort marks,
// fixed-column warnings, the area beyond the cells and the footer band.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/gdi/metafile.h"
#include "tools/grid/grid_test_support.h"
#include "tools/grid/vx_grid.h"

namespace vcl {
namespace {

using grid_test::GridForm;

class VXPaint : public GridForm {
 protected:
  TVXGrid* Grid(int cols, int dataRows, int w = 400, int h = 240) {
    auto* g = Make<TVXGrid>();
    g->SetScrollBars(ssNone);
    g->SetColCount(cols);
    g->SetRowCount(dataRows + 1);
    SetClientSize(g, w, h);
    return g;
  }
  void Paint(TVXGrid* g) {
    dc_ = std::make_unique<gdi::MetafileDc>();
    g->PaintTo(*dc_);
  }
  // The colour of the last fill of exactly r; -1 when none.
  long FillOf(const TRect& r) const {
    long c = -1;
    for (const gdi::Record& rec : dc_->Records())
      if (rec.kind == gdi::RecordKind::FillRect && rec.rect == r) c = static_cast<long>(rec.attrs.brush.color);
    return c;
  }
  std::vector<const gdi::Record*> Texts(const std::string& text) const {
    std::vector<const gdi::Record*> out;
    for (const gdi::Record& rec : dc_->Records())
      if (rec.kind == gdi::RecordKind::DrawText && rec.text == text) out.push_back(&rec);
    return out;
  }
  int Strokes(COLORREF color) const {
    int n = 0;
    for (const gdi::Record& rec : dc_->Records()) n += rec.kind == gdi::RecordKind::Stroke && rec.attrs.pen.color == color;
    return n;
  }
  static long C(TColor c) { return static_cast<long>(gdi::ColorToRGB(c)); }

  std::unique_ptr<gdi::MetafileDc> dc_;
};

TEST_F(VXPaint, PaintingRowColoursFollowTheBandingIndex) {
  TVXGrid* g = Grid(4, 4);
  struct Case {
    int col, row;
    TColor colour;
  } cases[] = {
      {1, 1, g->SelectColor()},   {2, 1, g->CurrRowColor()}, {2, 2, g->OddGridColor()},
      {2, 3, g->EvenGridColor()}, {2, 4, g->OddGridColor()},
  };
  Paint(g);
  for (const Case& c : cases) EXPECT_EQ(FillOf(g->CellRect(c.col, c.row)), C(c.colour)) << c.col << "," << c.row;
  // After a fold the colours follow the renumbered index, not the row.
  g->SetLayer(2, 0);
  g->SetLayer(3, 1);
  g->SetLayer(4, 0);
  g->Fold(2);
  g->ReIndexRowIndex();
  Paint(g);
  EXPECT_EQ(FillOf(g->CellRect(2, 4)), C(g->EvenGridColor())) << "row 4 is the third shown row";
  // With goRowSelect the whole current row takes the selection colour.
  g->SetOptions(g->Options() + TGridOptions{goRowSelect});
  Paint(g);
  EXPECT_EQ(FillOf(g->CellRect(3, 1)), C(g->SelectColor()));
}

TEST_F(VXPaint, PaintingCellTextsAndEvents) {
  TVXGrid* g = Grid(4, 4);
  g->SetCells(2, 2, "held");
  g->SetCells(3, 2, "shown");
  g->OnGetCellString = [](TObject*, int c, int, std::string& s, bool& handled) {
    if (c == 2) handled = true, s.clear();
  };
  std::map<std::pair<int, int>, int> drawn;
  g->OnDrawCell = [&](TObject*, int c, int r, const TRect&, TGridDrawState) { ++drawn[{c, r}]; };
  g->SetRowHeights(3, -1);
  Paint(g);
  EXPECT_TRUE(Texts("held").empty()) << "handled with an empty text shows an empty cell";
  ASSERT_EQ(Texts("shown").size(), 1u);
  EXPECT_EQ(Texts("shown")[0]->attrs.textColor, gdi::ColorToRGB(clBlack));
  EXPECT_EQ(drawn.count({2, 3}), 0u) << "a folded row is not reported";
  EXPECT_EQ(drawn.count({2, 2}), 1u);

  // A warning row's fixed cell is drawn in WarningColor.
  g->SetCells(0, 4, "row4");
  g->SetWarningColor(clRed);
  g->SetRowState(4, 1);
  // The tree column: leaves (mark 0) draw their text only; a banding cell
  // without a number paints as the row's own index.
  g->SetExpandFoldColIndex(1);
  g->SetCells(1, 4, "leaf");
  g->EnsureDataRow(4).StoreText(kBandingCol, "x");
  Paint(g);
  ASSERT_EQ(Texts("row4").size(), 1u);
  EXPECT_EQ(Texts("row4")[0]->attrs.textColor, gdi::ColorToRGB(clRed));
  ASSERT_EQ(Texts("leaf").size(), 1u);
  EXPECT_EQ(Strokes(gdi::ColorToRGB(clGray)), 0) << "no box on a leaf";
}

TEST_F(VXPaint, PaintingMergedTitlesAndSortMarks) {
  TVXGrid* g = Grid(6, 3, 420, 200);
  for (int c = 1; c <= 3; ++c) {
    TVXColumn* col = g->Columns()->GetColumn(c);
    col->SetMerged(true);
    col->SetColMergeOrder(1);
    col->SetColMergeCount(3);
  }
  g->SetCells(1, 0, "merged");
  Paint(g);
  const TRect first = g->CellRect(1, 0), last = g->CellRect(3, 0);
  EXPECT_EQ(FillOf({first.Left, first.Top, last.Right, first.Bottom}), C(g->FixedColor()));
  EXPECT_EQ(Texts("merged").size(), 1u) << "one text for the area";

  // Scrolled so the area starts left of the view: it starts at the fixed edge.
  g->SetLeftCol(2);
  Paint(g);
  const TRect now = g->CellRect(3, 0);
  EXPECT_EQ(FillOf({g->ColWidths(0) + 1, 0, now.Right, now.Bottom}), C(g->FixedColor()));

  // A wrapped title is a block of whole lines; a sort mark needs room.
  g->SetLeftCol(1);
  g->Columns()->GetColumn(5)->SetColSort(csAsc);
  g->SetCells(5, 0, "x");
  Paint(g);
  EXPECT_EQ(Strokes(gdi::ColorToRGB(clGray)), 1) << "the ascending mark's grey edge";
  g->SetCells(5, 0, "a title far wider than its column");
  g->SetFixedRowHeight(60);
  Paint(g);
  EXPECT_EQ(Strokes(gdi::ColorToRGB(clGray)), 0) << "no room: no mark";
  const auto wrapped = Texts("a title far wider than its column");
  ASSERT_EQ(wrapped.size(), 1u);
  EXPECT_NE(wrapped[0]->format & gdi::DT_WORDBREAK, 0u);
  EXPECT_NE(wrapped[0]->format & gdi::DT_EXTERNALLEADING, 0u);
}

TEST_F(VXPaint, PaintingBeyondTheCellsAndTheFooter) {
  TVXGrid* g = Grid(3, 2, 400, 240);
  g->SetHasFooter(true);
  g->Columns()->GetColumn(1)->SetFootText("12.5");
  Paint(g);
  // Filler rows under the last row continue the banding: rows 1, 2 are
  // shown, the first filler is index 3 (odd: EvenGridColor).
  const int fixedEdge = g->ColWidths(0) + g->GridLineWidth();
  const int y = g->GridHeight();
  EXPECT_EQ(FillOf({fixedEdge, y, 400, y + g->DefaultRowHeight()}), C(g->EvenGridColor()));
  EXPECT_EQ(FillOf({fixedEdge, y + 19, 400, y + 19 + g->DefaultRowHeight()}), C(g->OddGridColor()));
  // The footer band lies right under the cells.
  const int top = g->ClientHeight() - g->FootHeight();
  const TRect c1 = g->CellRect(1, 0);
  EXPECT_EQ(FillOf({c1.Left - 1, top, c1.Right + 1, top + g->FootHeight() - 1}), C(g->FooterColor()));
  ASSERT_EQ(Texts("12.5").size(), 1u);
  // Without FullFill nothing is painted beyond the cells but the footer.
  g->SetFullFill(false);
  Paint(g);
  EXPECT_EQ(FillOf({fixedEdge, y, 400, y + g->DefaultRowHeight()}), -1);
  EXPECT_EQ(Texts("12.5").size(), 1u);
}

// A grid of one column scrolled by pixels draws its footer cell as far left
// as its cells.
TEST_F(VXPaint, PaintingOneColumnScrolledByPixels) {
  TVXGrid* g = Grid(1, 2, 300, 160);
  g->SetScrollBars(ssHorizontal);
  g->SetColWidths(0, 500);
  g->SetHasFooter(true);
  g->Columns()->GetColumn(0)->SetFootText("7");
  ASSERT_TRUE(g->ScrollBarState(SB_HORZ).Visible);
  g->ScrollRequest(SB_HORZ, SB_THUMBPOSITION, 120);
  ASSERT_EQ(g->ScrollBarState(SB_HORZ).Position, 120);
  Paint(g);
  const int top = g->ClientHeight() - g->FootHeight();
  EXPECT_EQ(FillOf({-121, top, 381, top + g->FootHeight() - 1}), C(g->FooterColor()));
}

// Every cell text starts where CalculatePos puts it, asked outside a paint:
// scrolled, with hidden and empty rows and columns, wide lines, without
// lines, aligned every way, cut off at the edges, and scrolled by pixels.
TEST_F(VXPaint, PaintingCellTextsStartWhereCalculatePosSays) {
  struct Case {
    const char* name;
    std::function<void(TVXGrid*)> set;
  } cases[] = {
      {"plain", [](TVXGrid*) {}},
      {"scrolled", [](TVXGrid* g) { g->SetLeftCol(3), g->SetTopRow(9); }},
      {"hidden and empty",
       [](TVXGrid* g) {
         g->SetColWidths(2, -1), g->SetColWidths(4, 0), g->SetRowHeights(3, -1), g->SetRowHeights(5, 0);
         g->SetColWidths(6, -1), g->SetFixedCols(2);
       }},
      {"wide lines", [](TVXGrid* g) { g->SetGridLineWidth(3); }},
      {"no lines",
       [](TVXGrid* g) {
         g->SetOptions(g->Options() - TGridOptions{goVertLine, goHorzLine, goFixedVertLine, goFixedHorzLine});
       }},
      {"aligned",
       [](TVXGrid* g) {
         g->Columns()->GetColumn(1)->SetColHorAlign(haCenter);
         g->Columns()->GetColumn(2)->SetColHorAlign(haRight);
         g->Columns()->GetColumn(1)->SetRowVerAlign(vaTop);
         g->Columns()->GetColumn(3)->SetRowVerAlign(vaBottom);
         g->SetRowHeights(2, 40);
       }},
  };
  auto kinds = [](const TVXColumn* c) {
    const TColHorAlign h = c ? c->ColHorAlign() : haLeft;
    const TRowVerAlign v = c ? c->RowVerAlign() : vaMiddle;
    return std::pair{h == haCenter ? 2 : h == haRight ? 3 : 1, v == vaTop ? 4 : v == vaBottom ? 6 : 5};
  };
  auto check = [&](TVXGrid* g, const char* name) {
    Paint(g);
    int seen = 0;
    for (int r = 1; r < g->RowCount(); ++r)  // the titles are centred areas
      for (int c = 0; c < g->ColCount(); ++c)
        for (const gdi::Record* rec : Texts(g->Cells(c, r))) {
          const auto [h, v] = kinds(g->Columns()->GetColumn(c));
          EXPECT_EQ(rec->rect.Left, g->CalculatePos(c, r, rec->text, h)) << name << " " << rec->text;
          EXPECT_EQ(rec->rect.Top, g->CalculatePos(c, r, rec->text, v)) << name << " " << rec->text;
          ++seen;
        }
    EXPECT_GE(seen, 6) << name;
  };
  for (const Case& k : cases) {
    TVXGrid* g = Grid(9, 40, 400, 240);
    g->SetScrollBars(ssBoth);
    for (int r = 0; r < g->RowCount(); ++r)
      for (int c = 0; c < g->ColCount(); ++c) g->SetCells(c, r, std::to_string(c) + ":" + std::to_string(r));
    k.set(g);
    check(g, k.name);
    delete g;
  }
  // One column scrolled by pixels: its cells move left, the texts do not.
  TVXGrid* g = Grid(1, 12, 300, 160);
  g->SetScrollBars(ssHorizontal);
  g->SetColWidths(0, 500);
  for (int r = 0; r < g->RowCount(); ++r) g->SetCells(0, r, "0:" + std::to_string(r));
  g->ScrollRequest(SB_HORZ, SB_THUMBPOSITION, 120);
  ASSERT_EQ(g->ScrollBarState(SB_HORZ).Position, 120);
  check(g, "scrolled by pixels");
}

// The window shows the same colours (offscreen raster).
TEST_F(VXPaint, PaintingWindowPixels) {
  TVXGrid* g = Grid(3, 3, 300, 160);
  const QImage image = Viewport(g)->grab().toImage();
  auto at = [&](int x, int y) {
    const QRgb p = image.pixel(x, y);
    return static_cast<long>(gdi::RGB(qRed(p), qGreen(p), qBlue(p)));
  };
  EXPECT_EQ(at(30, 5), C(g->FixedColor())) << "title";
  EXPECT_EQ(at(100, 30), C(g->SelectColor())) << "the current cell";
  EXPECT_EQ(at(150, 30), C(g->CurrRowColor())) << "its row";
  EXPECT_EQ(at(150, 50), C(g->OddGridColor())) << "row 2";
  EXPECT_EQ(at(250, 70), C(g->EvenGridColor())) << "row 3 continued right of the columns";
}

}  // namespace
}  // namespace vcl
