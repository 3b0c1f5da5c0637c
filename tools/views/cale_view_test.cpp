// The month calendar view on the offscreen platform: paging, the pieces of
// task bars read from a recording Dc, lanes and hit tests, and following the
// project's selection.
#include "tools/views/cale_view.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>

#include "platform/gdi/metafile.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tools/model/project.h"

namespace KWPrjStruct {
namespace {

// The page under test starts on Sunday 7 January 2024; page day n lies in
// cell (n % 7, n / 7).
TDateTime PageDay(int n) { return sys::EncodeDate(2024, 1, 7) + n; }

TVXPrjObject* Add(TVXPrjObject* parent, TTaskType kind, const std::string& name, int from, int to) {
  TVXPrjObject* n = parent->InsertChild(parent->ChildCount(), kind);
  n->SetTaskID(name);
  n->SetName(name);
  n->SetStartDate(PageDay(from));
  n->SetEndDate(PageDay(to));
  return n;
}

enum class Kind { Start, End, Span };

struct Piece {
  Kind kind;
  int x1, y1, x2, y2;
  friend bool operator==(const Piece&, const Piece&) = default;
};

std::ostream& operator<<(std::ostream& os, const Piece& p) {
  const char* k = p.kind == Kind::Start ? "start" : p.kind == Kind::End ? "end" : "span";
  return os << k << " (" << p.x1 << "," << p.y1 << ")-(" << p.x2 << "," << p.y2 << ")";
}

class MonthView : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::EnsureApplication();
    form_ = new vcl::TForm(nullptr);
    form_->SetBounds(0, 0, 640, 480);
    view_ = new TCaleView(form_);
    view_->SetParent(form_);
    view_->SetBounds(0, 0, 600, 460);
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
    QApplication::processEvents();
    // Fixed cells of 76 x 64 (pitch 77 x 65) whatever the frame took.
    ASSERT_GE(grid()->ClientWidth(), 7 * 77);
    ASSERT_GE(grid()->ClientHeight(), 6 * 65);
    grid()->SetDefaultColWidth(76);
    grid()->SetDefaultRowHeight(64);
    view_->SetDate(PageDay(3));
  }
  void TearDown() override {
    delete form_;
    vcl::Mouse->ClearOverride();
  }
  TCaleViewGrid* grid() { return view_->Grid(); }
  QWidget* Viewport() { return static_cast<QAbstractScrollArea*>(grid()->Widget())->viewport(); }

  std::vector<gdi::Record> Paint() {
    gdi::MetafileDc dc;
    grid()->PaintTo(dc);
    return dc.Records();
  }
  // The bar pieces of a paint: each fill in a bar colour and the outline
  // strokes after it (a vertical edge on the left makes a start, on the
  // right an end, none a span).
  std::vector<Piece> Pieces() {
    const auto records = Paint();
    const std::vector<gdi::COLORREF> fills{gdi::ColorToRGB(view_->TaskFillColor()),
                                           gdi::ColorToRGB(view_->TaskFillHotColor()),
                                           gdi::ColorToRGB(view_->MileStoneColor())};
    std::vector<Piece> out;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const gdi::Record& r = records[i];
      if (r.kind != gdi::RecordKind::FillRect || std::ranges::find(fills, r.attrs.brush.color) == fills.end())
        continue;
      Piece p{Kind::Span, r.rect.Left, r.rect.Top, r.rect.Right, r.rect.Bottom};
      for (std::size_t j = i + 1; j < records.size() && records[j].kind == gdi::RecordKind::Stroke; ++j) {
        const auto& pts = records[j].points;
        if (pts.size() == 2 && pts[0].x == pts[1].x) p.kind = pts[0].x == p.x1 ? Kind::Start : Kind::End;
      }
      out.push_back(p);
    }
    return out;
  }
  // Rows (by the text rectangle's top) where the caption is written.
  std::vector<int> CaptionRows(const std::string& caption) {
    std::vector<int> rows;
    for (const auto& r : Paint())
      if (r.kind == gdi::RecordKind::DrawText && r.text == caption) rows.push_back(r.rect.Top / 65);
    return rows;
  }

  TVXProject project_;
  vcl::TForm* form_ = nullptr;
  TCaleView* view_ = nullptr;
};

// ---------------------------------------------------------------- paging

TEST_F(MonthView, MonthViewPaging) {
  // A Wednesday: the page starts on the Sunday before it.
  EXPECT_EQ(grid()->FirstDate(), PageDay(0));
  EXPECT_EQ(grid()->LastDate(), PageDay(41));
  EXPECT_EQ(grid()->CellDate(3, 0), PageDay(3));
  EXPECT_EQ(grid()->CellDate(6, 5), PageDay(41));
  const int weekPos = static_cast<int>(PageDay(3) - kFirstScrollDay) / 7;
  EXPECT_EQ(view_->ScrollBar()->Position(), weekPos);

  struct Step {
    vcl::TScrollCode code;
    int pos;
    TDateTime first;
  };
  const Step steps[] = {
      {vcl::scLineDown, 0, PageDay(7)},  {vcl::scLineUp, 0, PageDay(0)},   {vcl::scPageDown, 0, PageDay(42)},
      {vcl::scPageUp, 0, PageDay(0)},    {vcl::scTrack, 5, PageDay(0)},    {vcl::scEndScroll, 5, PageDay(0)},
      {vcl::scPosition, 100, kFirstScrollDay + 700.0},
  };
  for (const Step& s : steps) {
    int pos = s.pos;
    view_->ScrollHandler(view_->ScrollBar(), s.code, pos);
    EXPECT_EQ(grid()->FirstDate(), s.first) << "scroll code " << s.code;
    EXPECT_EQ(view_->GetDate(), PageDay(3)) << "paging keeps the selected day";
  }
  EXPECT_EQ(view_->ScrollBar()->Position(), 100);

  // Week counts clamp to 1..6; the page follows.
  view_->SetDate(PageDay(3));
  for (auto [n, expected] : {std::pair{0, 1}, {9, 6}, {3, 3}}) {
    view_->SetWeekCount(n);
    EXPECT_EQ(view_->WeekCount(), expected);
    EXPECT_EQ(grid()->RowCount(), expected);
    EXPECT_EQ(grid()->LastDate(), PageDay(7 * expected - 1));
  }
  // Before 1984 the bar shows its minimum.
  view_->SetDate(sys::EncodeDate(1980, 5, 5));
  EXPECT_EQ(view_->ScrollBar()->Position(), 1);
  EXPECT_EQ(TCaleView::PosToDateTime(12), sys::EncodeDate(1984, 12, 1));
  EXPECT_EQ(TCaleView::PosToDateTime(13), sys::EncodeDate(1985, 1, 1));
  EXPECT_EQ(TCaleView::DateTimeToPos(sys::EncodeDate(1985, 1, 20)), 13);
}

TEST_F(MonthView, MonthViewPagingLabelsAndPixels) {
  // 1 February is cell (4, 3) of the page: month and day; others: the day.
  std::vector<std::string> labels;
  for (const auto& r : Paint())
    if (r.kind == gdi::RecordKind::TextOut && r.p1 == gdi::TPoint{4 * 77 + 1, 3 * 65 + 1}) labels.push_back(r.text);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front(), "2月1日");
  bool plain = false;
  for (const auto& r : Paint()) plain |= r.kind == gdi::RecordKind::TextOut && r.p1 == gdi::TPoint{77 + 1, 1} && r.text == "8";
  EXPECT_TRUE(plain);

  QImage image(7 * 77, 6 * 65, QImage::Format_RGB32);
  gdi::ImageDc dc(image);
  grid()->PaintTo(dc);
  // Header band: 13 pixels of the title colour, then the day's fill.
  EXPECT_EQ(image.pixelColor(2 * 77 + 60, 12), QColor(231, 223, 222));
  EXPECT_EQ(image.pixelColor(2 * 77 + 60, 13), QColor(255, 255, 255));
  // Weekend fill (Saturday 13 January) and the selected Wednesday.
  EXPECT_EQ(image.pixelColor(6 * 77 + 60, 65 + 60), QColor(239, 235, 239));
  EXPECT_EQ(image.pixelColor(3 * 77 + 60, 60), QColor(206, 206, 255));
  // Paged away, the selected day's week shows no highlight.
  int pos = 0;
  view_->ScrollHandler(nullptr, vcl::scLineDown, pos);
  grid()->PaintTo(dc);
  EXPECT_EQ(image.pixelColor(3 * 77 + 60, 60), QColor(255, 255, 255));
}

// ---------------------------------------------------------------- bar pieces

TEST_F(MonthView, MonthViewBarPieces) {
  struct Case {
    const char* what;
    int from, to;
    std::vector<Piece> pieces;
    std::vector<int> captionRows;
  };
  const int y1 = 18, y2 = 28;  // lane 0 of row 0; row r adds 65 r
  const Case cases[] = {
      {"one day: a closed box", 3, 3,
       {{Kind::Start, 3 * 77 + 1, y1, 3 * 77 + 75, y2}, {Kind::End, 3 * 77 + 2, y1, 3 * 77 + 75, y2}}, {0}},
      {"Friday to Tuesday", 5, 9,
       {{Kind::Span, 6 * 77 - 2, y1, 6 * 77 + 77 + 2, y2},
        {Kind::Start, 5 * 77 + 1, y1, 5 * 77 + 75, y2},
        {Kind::Span, -2, 65 + y1, 2 * 77 + 2, 65 + y2},
        {Kind::End, 2 * 77 + 2, 65 + y1, 2 * 77 + 75, 65 + y2}},
       {0, 1}},
      {"Monday to Thursday in one row", 1, 4,
       {{Kind::Span, 2 * 77 - 2, y1, 2 * 77 + 2 * 77 + 2, y2},
        {Kind::Start, 77 + 1, y1, 77 + 75, y2},
        {Kind::End, 4 * 77 + 2, y1, 4 * 77 + 75, y2}},
       {0}},
      {"from a Saturday past the page", 6, 60,
       {{Kind::Start, 6 * 77 + 1, y1, 6 * 77 + 75, y2},
        {Kind::Span, -2, 65 + y1, 7 * 77 + 2, 65 + y2},
        {Kind::Span, -2, 130 + y1, 7 * 77 + 2, 130 + y2},
        {Kind::Span, -2, 195 + y1, 7 * 77 + 2, 195 + y2},
        {Kind::Span, -2, 260 + y1, 7 * 77 + 2, 260 + y2},
        {Kind::Span, -2, 325 + y1, 7 * 77 + 2, 325 + y2}},
       {0, 1, 2, 3, 4, 5}},
      {"from before the page to a Sunday", -3, 7,
       {{Kind::Span, -2, y1, 7 * 77 + 2, y2}, {Kind::Span, -2, 65 + y1, 2, 65 + y2},
        {Kind::End, 2, 65 + y1, 75, 65 + y2}},
       {0, 1}},
      {"before to after: open spans on every row", -3, 50,
       {{Kind::Span, -2, y1, 541, y2}, {Kind::Span, -2, 65 + y1, 541, 65 + y2}, {Kind::Span, -2, 130 + y1, 541, 130 + y2},
        {Kind::Span, -2, 195 + y1, 541, 195 + y2}, {Kind::Span, -2, 260 + y1, 541, 260 + y2},
        {Kind::Span, -2, 325 + y1, 541, 325 + y2}},
       {0, 1, 2, 3, 4, 5}},
      {"wholly before the page", -9, -2, {}, {}},
      {"wholly after the page", 43, 50, {}, {}},
  };
  view_->SetProject(&project_);
  for (const Case& c : cases) {
    project_.Clear();
    Add(&project_, ttTask, "T", c.from, c.to);
    EXPECT_EQ(Pieces(), c.pieces) << c.what;
    EXPECT_EQ(CaptionRows("T"), c.captionRows) << c.what;
  }
}

TEST_F(MonthView, MonthViewBarColoursAndLineBars) {
  view_->SetProject(&project_);
  TVXPrjObject* m = Add(&project_, ttTask, "M", 3, 3);
  m->SetMileStone(true);
  TVXPrjObject* f = Add(&project_, ttForeignProject, "F", 8, 8);
  auto fills = [&] {
    std::vector<gdi::COLORREF> out;
    for (const auto& r : Paint())
      if (r.kind == gdi::RecordKind::FillRect && r.rect.Top == 18) out.push_back(r.attrs.brush.color);
    return out;
  };
  EXPECT_EQ(fills(), (std::vector<gdi::COLORREF>{gdi::RGB(143, 143, 197), gdi::RGB(143, 143, 197)}));
  // Selected, a milestone takes the hot fill.
  view_->SetSelectedTask(static_cast<TVXTask*>(m));
  EXPECT_EQ(fills(), (std::vector<gdi::COLORREF>{gdi::RGB(206, 227, 255), gdi::RGB(206, 227, 255)}));
  // A foreign-project node: a line through the lane and its caption in a
  // rounded box of the border colour.
  bool line = false, box = false;
  for (const auto& r : Paint()) {
    if (r.kind == gdi::RecordKind::Stroke && r.points.size() == 2 && r.points[0].y == 65 + 23 && r.points[1].y == 65 + 23)
      line = r.attrs.pen.color == gdi::RGB(132, 130, 198);
    if (r.kind == gdi::RecordKind::Polygon && r.attrs.brush.color == gdi::RGB(132, 130, 198)) box = true;
  }
  EXPECT_TRUE(line);
  EXPECT_TRUE(box);
  (void)f;
}

// ---------------------------------------------------------------- lanes and hits

TEST_F(MonthView, MonthViewLanesAndHits) {
  TVXPrjObject* a = Add(&project_, ttTask, "A", 1, 3);
  TVXPrjObject* b = Add(&project_, ttTask, "B", 2, 4);
  TVXPrjObject* c = Add(&project_, ttTask, "C", 5, 5);
  view_->SetProject(&project_);
  EXPECT_EQ(grid()->BarLanes(), (std::vector<int>{0, 1, 1}));

  struct Hit {
    int col, row, y;
    TVXPrjObject* task;
  };
  const Hit hits[] = {
      {1, 0, 18, nullptr},  // the header band and the gap above lane 0
      {1, 0, 19, a},         {1, 0, 28, a},      {1, 0, 29, nullptr},  // under lane 0
      {1, 0, 30, nullptr},   // lane 1 on Monday: B starts Tuesday
      {2, 0, 30, b},         {5, 0, 31, c},      {4, 0, 31, b},
      {7, 0, 30, nullptr},   {2, 6, 30, nullptr}, {2, -1, 30, nullptr},
  };
  for (const Hit& h : hits)
    EXPECT_EQ(grid()->TaskAtCellPoint(h.col, h.row, 40, h.y), h.task) << h.col << "," << h.row << " y " << h.y;

  // Stale lanes: a task added since the last paint is found.
  TVXPrjObject* d = Add(&project_, ttTask, "D", 1, 1);
  EXPECT_EQ(grid()->TaskAtCellPoint(1, 0, 0, 18 + 24 + 1), d);
  EXPECT_EQ(grid()->BarLanes(), (std::vector<int>{0, 1, 1, 2}));

  // Lanes 0..3 fit in a 64-pixel row; lane 4 marks the cell.
  Add(&project_, ttTask, "E", 1, 1);
  Add(&project_, ttTask, "G", 1, 1);
  std::vector<gdi::Record> records = Paint();
  EXPECT_EQ(grid()->BarLanes().back(), 4);
  EXPECT_TRUE(grid()->OverflowFlag(1, 0));
  EXPECT_FALSE(grid()->OverflowFlag(2, 0));
  bool mark = false;
  for (const auto& r : records)
    mark |= r.kind == gdi::RecordKind::TextOut && r.text == "▼" && r.p1 == gdi::TPoint{77 + 76 - 36, 3};
  EXPECT_TRUE(mark);

  // A press selects the day and the bar under the pointer, and the click
  // reports the task; a press on an empty lane reports the cell.
  std::vector<std::string> events;
  grid()->OnTaskClick = [&](TVXProject*, TVXPrjObject* t) { events.push_back("task " + t->Name); };
  grid()->OnCellClick = [&](int col, int row, TDateTime date) {
    events.push_back("cell " + std::to_string(col) + "," + std::to_string(row) + " " +
                     std::to_string(static_cast<int>(date - PageDay(0))));
  };
  for (QPoint p : {QPoint(2 * 77 + 40, 31), QPoint(3 * 77 + 40, 60)}) {
    vcl::Mouse->SetOverride({Viewport()->mapToGlobal(p).x(), Viewport()->mapToGlobal(p).y()});
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, p);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"task B", "cell 3,0 3"}));
  EXPECT_EQ(view_->GetDate(), PageDay(3));

  // An empty project: no lanes, no hits, a paint without bars.
  TVXProject empty;
  view_->SetProject(&empty);
  EXPECT_TRUE(grid()->BarLanes().empty());
  EXPECT_EQ(grid()->TaskAtCellPoint(1, 0, 0, 20), nullptr);
  EXPECT_TRUE(Pieces().empty());
  view_->SetProject(nullptr);
  EXPECT_TRUE(grid()->BarLanes().empty());
  EXPECT_EQ(view_->GetSelectedTask(), nullptr);
}

// Task dates are read again when the view is refreshed (the model does not
// announce them): the bar and the hit test move with the task.
TEST_F(MonthView, MonthViewBarsFollowARefresh) {
  TVXPrjObject* a = Add(&project_, ttTask, "A", 3, 3);
  view_->SetProject(&project_);
  ASSERT_EQ(CaptionRows("A"), std::vector<int>{0});
  a->SetStartDate(PageDay(10));
  a->SetEndDate(PageDay(11));
  view_->Refresh();
  EXPECT_EQ(CaptionRows("A"), std::vector<int>{1});
  EXPECT_EQ(grid()->TaskAtCellPoint(3, 1, 0, 20), a);
  EXPECT_EQ(grid()->TaskAtCellPoint(3, 0, 0, 20), nullptr);
}

// In a live window an addition repaints at once, before the caller sets the
// new task's dates; once the event loop runs, the bars shown follow them.
TEST_F(MonthView, MonthViewBarsFollowDatesSetAfterAnAddition) {
  view_->SetProject(&project_);
  Add(&project_, ttTask, "A", 1, 3);
  Add(&project_, ttTask, "B", 2, 4);
  QApplication::processEvents();
  EXPECT_EQ(grid()->BarLanes(), (std::vector<int>{0, 1}));
  const QImage shot = Viewport()->grab().toImage();
  const gdi::COLORREF fill = gdi::ColorToRGB(view_->TaskFillColor());
  const QColor expected(gdi::GetRValue(fill), gdi::GetGValue(fill), gdi::GetBValue(fill));
  EXPECT_EQ(shot.pixelColor(77 + 40, 23), expected);      // A, Monday, lane 0
  EXPECT_EQ(shot.pixelColor(3 * 77 + 40, 35), expected);  // B, Wednesday, lane 1
  EXPECT_EQ(grid()->TaskAtCellPoint(4, 0, 40, 35), project_.TaskIterator[1]);
}

// ---------------------------------------------------------------- selection link

TEST_F(MonthView, MonthViewSelectionLink) {
  TVXPrjObject* s = Add(&project_, ttAbstractTask, "S", 1, 30);
  TVXPrjObject* inS = Add(s, ttTask, "H", 1, 2);
  TVXPrjObject* later = Add(&project_, ttTask, "L", 60, 62);
  view_->SetProject(&project_);

  project_.SetSelected(inS);
  EXPECT_EQ(view_->GetSelectedTask(), inS);
  // A summary clears the view's selection.
  project_.SetSelected(s);
  EXPECT_EQ(view_->GetSelectedTask(), nullptr);
  // A task of another week pages the view to its start.
  project_.SetSelected(later);
  EXPECT_EQ(view_->GetSelectedTask(), later);
  EXPECT_EQ(grid()->FirstDate(), PageDay(56));
  EXPECT_EQ(view_->GetDate(), PageDay(60));
  project_.SetSelected(nullptr);
  EXPECT_EQ(view_->GetSelectedTask(), nullptr);

  // Deleting the summary of the selected task leaves no selection behind.
  view_->SetDate(PageDay(3));
  view_->SetSelectedTask(static_cast<TVXTask*>(inS));
  project_.DeleteChild(s);
  EXPECT_EQ(view_->GetSelectedTask(), nullptr);
  EXPECT_EQ(Pieces().size(), 0u);  // L is on another page; nothing refers to H
  view_->SetDate(PageDay(60));
  EXPECT_EQ(Pieces().size(), 3u);  // L: start, span, end
}

}  // namespace
}  // namespace KWPrjStruct
