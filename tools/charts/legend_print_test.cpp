// The legend printers: where the Gantt legend puts its rows and cells, the
// network legend's table with a polygon per node shape, one page each.
#include "tools/charts/legend_print.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/vcl/forms.h"
#include "tools/charts/charts_test_support.h"
#include "tools/charts/print_test_support.h"

namespace KWPrjStruct {
namespace {

using testing::OfKind;
using testing::Screen96;

// Each test runs with the screen given by Screen96(), installed for the fixture's lifetime, so the
// pixel positions and the page size checked below stay fixed.
class Legends : public ::testing::Test {
 protected:
  gdi::ScreenInfoOverride screen_{Screen96()};
};

// Every traced value is distinct so a record names its source: the line colours are 1 to 4, and
// bar i has colour 0x100+i, actual-bar colour 0x200+i, head colour 0x300+i and pattern i % 5.
TGanttSet SampleSet() {
  TGanttSet set;
  set.LineColor = 0x000001;
  set.CriticalLineColor = 0x000002;
  set.CalendarBkColor = 0x000003;
  set.CalendarColor = 0x000004;
  for (int i = 0; i < TGanttSet::BarCount; ++i) {
    set.Bars[i].Color = 0x100 + i;
    set.Bars[i].Pattern = i % 5;
    set.Bars[i].ActualBar.Color = 0x200 + i;
    set.Bars[i].Head.Color = 0x300 + i;
  }
  return set;
}

// Rectangles by their top edge, left to right.
std::map<int, std::vector<gdi::Record>> RectanglesByRow(const std::vector<gdi::Record>& records) {
  std::map<int, std::vector<gdi::Record>> rows;
  // Cells sit 2 px below their row's top, so each is keyed by that top: a swatch at top 42 files
  // under 40, the row drawn at 20 + 20.
  for (const gdi::Record& r : OfKind(records, gdi::RecordKind::Rectangle)) rows[r.rect.Top - 2].push_back(r);
  return rows;
}

TEST_F(Legends, GanttLegendRowsAndCells) {
  TVXGanttSetPrint p(SampleSet());
  gdi::MetafileDc dc;
  p.DrawGanttSet(dc, {10, 20, 2000, 2000});
  std::map<std::string, gdi::TRect> labels;
  for (const gdi::Record& r : OfKind(dc.Records(), gdi::RecordKind::DrawText)) labels.emplace(r.text, r.rect);
  struct Row {
    const char* text;
    int column, dy;
  };
  // Each label's column (columns are 332 px apart) and its offset below the origin; the jumps of
  // 30 come before the rows at 110 and 220.
  const Row rows[] = {{"一般", 0, 0},          {"关系线颜色：", 0, 20}, {"关键线颜色：", 0, 40},  {"日历底色：", 0, 60},
                      {"日历颜色：", 0, 80},   {"项目任务", 0, 110},   {"关键任务计划：", 1, 130}, {"实际已完工：", 1, 150},
                      {"任务分组：", 1, 170},  {"外部工程：", 0, 190},  {"外部工程任务", 0, 220}};
  for (const Row& r : rows) {
    ASSERT_TRUE(labels.count(r.text)) << r.text;
    EXPECT_EQ(labels[r.text].Left, 10 + 332 * r.column) << r.text;
    EXPECT_EQ(labels[r.text].Top, 20 + r.dy) << r.text;
    EXPECT_EQ(labels[r.text].Bottom - labels[r.text].Top, 20) << r.text;
  }
  const auto cells = RectanglesByRow(dc.Records());
  auto at = [&](int dy) { return cells.at(20 + dy); };
  // Colour rows: one swatch each, 4 px right of the 120-px label cell.
  ASSERT_EQ(at(20).size(), 1u);
  // The swatch is 100 by 16, x 134 to 234 and y 42 to 58, 2 px inside the 20-px row; LineColor 1
  // comes back as red 1.
  EXPECT_EQ(at(20)[0].rect, (gdi::TRect{10 + 124, 20 + 22, 10 + 224, 20 + 38}));
  EXPECT_EQ(at(20)[0].attrs.pen.color, gdi::RGB(1, 0, 0));
  // Plan row: swatch and bar in both columns, the bar in its own pattern.
  ASSERT_EQ(at(130).size(), 4u);
  // Cells come in order: column 0's swatch and bar, then column 1's. The bar starts 4 px after the
  // 100-px swatch, at 10 + 228.
  EXPECT_EQ(at(130)[1].rect.Left, 10 + 228);
  EXPECT_EQ(at(130)[2].rect.Left, 10 + 332 + 124);
  EXPECT_EQ(at(130)[1].attrs.pen.color, gdi::ColorToRGB(0x100 + TGanttSet::NotStart));
  EXPECT_EQ(at(150)[0].attrs.pen.color, gdi::ColorToRGB(0x200 + TGanttSet::Started)) << "actual bars";
  // Milestone rows: a swatch in the marker's colour and no bar, then the summary's two cells.
  for (int dy : {170, 280}) {
    ASSERT_EQ(at(dy).size(), 3u) << dy;
    EXPECT_EQ(at(dy)[0].rect.Left, 10 + 124);
    EXPECT_EQ(at(dy)[1].rect.Left, 10 + 332 + 124);
  }
  EXPECT_EQ(at(170)[0].attrs.pen.color, gdi::ColorToRGB(0x300 + TGanttSet::Marker));
  EXPECT_EQ(at(280)[0].attrs.pen.color, gdi::ColorToRGB(0x300 + TGanttSet::ForeignMarker));
  EXPECT_EQ(at(190).size(), 2u) << "the foreign project: first column only";
  EXPECT_EQ(at(240)[0].attrs.pen.color, gdi::ColorToRGB(0x100 + TGanttSet::ForeignNotStart));
}

// Side margins of 90 mm leave 30 mm of the width, yet the frame stays 793 by 1122 px, the A4 sheet
// at 96 px per inch, and each legend stays one page.
TEST_F(Legends, LegendsAreOnePageWhateverTheMargins) {
  TVXGanttSetPrint gantt(SampleSet());
  TVXNetChartSetPrint net([] { return TNetChartStyles{}; });
  for (TPrintInterface* p : std::initializer_list<TPrintInterface*>{&gantt, &net}) {
    p->LeftMarginMm = p->RightMarginMm = 90;
    p->ShowPageNumber = true;
    p->InitPrintPage();
    EXPECT_EQ(p->GetPageCount(), 1);
    const gdi::HENHMETAFILE page = p->MakeMetalFile(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Frame(), (gdi::TRect{0, 0, 793, 1122})) << "not scaled, cut by the masks";
    EXPECT_EQ(OfKind(page->Records(), gdi::RecordKind::DrawText).back().text, "第1页 / 共1页");
  }
  EXPECT_EQ(gantt.GetName(), "GanttSet");
  EXPECT_EQ(net.GetName(), "NetChartSet");
}

// The override is cleared right after the page is made and before the check, so it does not
// outlast this test when the expectation fails.
TEST_F(Legends, ThePageNumberOfALegendIsInTheIconFont) {
  vcl::TFont icon;
  icon.SetName("IconFace");
  icon.SetHeight(-13);
  vcl::Screen->SetIconFontOverride(&icon);
  TVXGanttSetPrint p(SampleSet());
  p.ShowPageNumber = true;
  p.InitPrintPage();
  const auto texts = OfKind(p.MakeMetalFile(0)->Records(), gdi::RecordKind::DrawText);
  vcl::Screen->SetIconFontOverride(nullptr);
  EXPECT_EQ(texts.back().attrs.font.lfFaceName, "IconFace");
}

// Shapes cycle 0, 1, 2, 3, 7, so every fifth row has a value outside 0..3; CrossLines cycles 0, 1,
// 2.
TEST_F(Legends, NetworkLegendTable) {
  TNetChartStyles styles;
  for (int i = 0; i < 18; ++i) {
    styles[i].Shape = static_cast<std::uint8_t>(i % 5 == 4 ? 7 : i % 5);  // 7: outside the shapes
    styles[i].FillColor = 0x10 + i;
    styles[i].FrameColor = 0x20 + i;
    styles[i].Pattern = 1;
    styles[i].CrossLines = i % 3;
  }
  TVXNetChartSetPrint p([&] { return styles; });
  const gdi::HENHMETAFILE page = p.MakeMetalFile(0);
  // The printable area is 739 by 1060 px: 19 rows of 1060 / 19 = 55 px, and after the 150-px label
  // column five columns of 589 / 5 = 117 px.
  const int h = 1060 / 19, w = (739 - 150) / 5, left = p.LeftMarginPx, top = p.TopMarginPx;
  ASSERT_EQ(h, 55);
  std::vector<gdi::Record> texts;
  for (const gdi::Record& r : OfKind(page->Records(), gdi::RecordKind::DrawText))
    if (r.rect.Top >= top) texts.push_back(r);
  // The title row gives the label column's heading plus five column headings.
  ASSERT_EQ(texts.size(), 6u + 18u) << "the title row and a label per row";
  EXPECT_EQ(texts[0].text, "任务类型");
  EXPECT_EQ(texts[5].text, "标记");
  EXPECT_EQ(texts[5].rect, (gdi::TRect{left + 150 + 4 * w, top, left + 150 + 5 * w, top + h}));
  EXPECT_EQ(texts[6].text, "关键未开工");
  EXPECT_EQ(texts[6 + 10].text, "外部关键任务未开工");
  // The 18th style row is table row 18, from top + 990 to top + 1045, in the label column.
  EXPECT_EQ(texts[6 + 17].rect, (gdi::TRect{left, top + 18 * h, left + 150, top + 19 * h}));

  const auto polygons = OfKind(page->Records(), gdi::RecordKind::Polygon);
  // One outline polygon per row, in the second style column with a 3-px inset: for row 0, e = left
  // + 270, f = top + 58, g = left + 381 and k = top + 107.
  ASSERT_EQ(polygons.size(), 18u);
  auto expected = [&](int row, int shape) {
    const int e = left + 150 + w + 3, f = top + (row + 1) * h + 3, g = left + 150 + 2 * w - 3,
              k = top + (row + 2) * h - 3, m = (f + k) / 2;
    switch (shape) {
      case 1: return std::vector<gdi::TPoint>{{e + 5, f}, {g, f}, {g - 5, k}, {e, k}};
      case 2: return std::vector<gdi::TPoint>{{e, f}, {g - 5, f}, {g, k}, {e + 5, k}};
      case 3: return std::vector<gdi::TPoint>{{e + 5, f}, {g - 5, f}, {g, m}, {g - 5, k}, {e + 5, k}, {e, m}};
      // Shape 0 and the out-of-range 7 both give the plain rectangle.
      default: return std::vector<gdi::TPoint>{{e, f}, {g, f}, {g, k}, {e, k}};
    }
  };
  for (int row = 0; row < 5; ++row) EXPECT_EQ(polygons[row].points, expected(row, styles[row].Shape)) << row;

  // A row's five cells: fill, outline, pattern, line colour, sign.
  const auto rects = OfKind(page->Records(), gdi::RecordKind::Rectangle);
  // Each row has three rectangles: fill, pattern and line colour. The outline cell is the polygon
  // above.
  ASSERT_EQ(rects.size(), 18u * 3u);
  const int rowTop = top + h;
  EXPECT_EQ(rects[0].rect, (gdi::TRect{left + 152, rowTop + 2, left + 150 + w - 2, rowTop + h - 2}));
  EXPECT_EQ(rects[0].attrs.brush.color, gdi::ColorToRGB(0x10));
  EXPECT_EQ(rects[1].rect.Left, left + 150 + 2 * w + 2);
  EXPECT_EQ(rects[1].attrs.textColor, gdi::ColorToRGB(0x10)) << "the pattern in the fill colour";
  EXPECT_EQ(rects[2].rect.Left, left + 150 + 3 * w + 2);
  EXPECT_EQ(rects[2].attrs.brush.color, gdi::ColorToRGB(0x20));
  // Signs: an outline, then one diagonal for 1 and both for 2.
  const auto strokes = OfKind(page->Records(), gdi::RecordKind::Stroke);
  int lines = 0;
  // Only two-point strokes count. The rows with CrossLines 1 (i = 1, 4, ..., 16) add one diagonal
  // and those with 2 (i = 2, 5, ..., 17) add two, 18 in all.
  for (const gdi::Record& s : strokes) lines += s.points.size() == 2;
  EXPECT_EQ(lines, 6 * 1 + 6 * 2);
}

}  // namespace
}  // namespace KWPrjStruct
