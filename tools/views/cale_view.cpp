/*
 * Shows a project's tasks on a paged calendar of whole weeks. TCaleView builds the frame (scroll
 * bar and the month and week caption boxes) and a TCaleViewGrid, then pages the grid to a date.
 * The grid keeps the page's day per cell, assigns each task a lane, and paints each task that
 * meets the page as pieces per week row. A piece whose lane does not fit in its cell flags that
 * cell for an overflow mark instead. The change link clears the selected task before a deletion
 * and marks lanes stale on edits, while additions defer a final lane rebuild through a posted
 * message.
 */
#include "tools/views/cale_view.h"

#include <algorithm>
#include <cmath>

#include "platform/win/messages.h"
#include "tools/model/project.h"

namespace KWPrjStruct {

using GRect = gdi::TRect;

namespace {

using calendar_page::SetCaptionFont;

// Keeps only the date part, so cell dates and task dates compare as whole days.
TDateTime Day(TDateTime d) { return sys::DateOf(d); }

// DateToCell gives {-1, -1} for a date before the page.
bool Before(TGridCoord c) { return c.X == -1 || c.Y == -1; }
bool After(TGridCoord c) { return c.X == kAfterPage || c.Y == kAfterPage; }

}  // namespace

// One task's drawing parameters, shared by every piece of its bar.
struct TCaleViewGrid::Piece {
  // Vertical slot of the bar inside every cell it crosses, taken from barLanes_.
  int lane;
  // Refers to the task's Code or Name; a Piece lives only for one DrawTaskBar call.
  const std::string& caption;
  // The bar_style fields set for this task.
  unsigned style;
  bool selected;
  const CaptionFont& font;
  bool LineBar() const { return bar_style::Has(style, bar_style::kLine); }
  bool Critical() const { return bar_style::Has(style, bar_style::kCritical); }
  bool MileStone() const { return bar_style::Has(style, bar_style::kMileStone); }
};

// ---------------------------------------------------------------- the grid

TCaleViewGrid::TCaleViewGrid(vcl::TComponent* AOwner, TCaleView* view)
    : TCustomGrid(AOwner), view_(view), taskFont_(std::make_unique<vcl::TFont>()) {
  // PaintTasks uses this font for the selected task and a copy with bold cleared for every other
  // task.
  SetCaptionFont(*taskFont_, 9, true);
}

TCaleViewGrid::~TCaleViewGrid() = default;

// Const wrapper so const members such as LaneFits callers can read cell rectangles.
GRect TCaleViewGrid::CellRectOf(int ACol, int ARow) const { return CellRect(ACol, ARow); }

// Column-major with six slots per column (index c * 6 + r), whatever weekCount_ is; e.g. column 2,
// row 1 is slot 13 and gets firstDate_ + 9.
void TCaleViewGrid::FillCellDates() {
  for (int r = 0; r < weekCount_; ++r)
    for (int c = 0; c < 7; ++c) cellDates_[c * 6 + r] = firstDate_ + 7 * r + c;
}

// Pages only the shown weeks; date_ is left alone. With 6 weeks lastDate_ is firstDate_ + 41.
void TCaleViewGrid::ScrollPage(TDateTime d) {
  firstDate_ = calendar_page::PageStart(d);
  lastDate_ = firstDate_ + 7 * weekCount_ - 1;
  FillCellDates();
  Invalidate();
  view_->SetScrollPosition(Day(d));
}

void TCaleViewGrid::ApplyWeekCount(int n) {
  // Compares the raw n before clamping, so n = 9 with 6 weeks still reapplies 6.
  if (n == weekCount_) return;
  weekCount_ = std::clamp(n, 1, 6);
  SetColCount(7);
  SetRowCount(weekCount_);
  // Row heights must match the new row count before the page is refilled.
  Resize();
  ScrollPage(date_);
}

void TCaleViewGrid::Resize() {
  TCustomGrid::Resize();
  const int h = Height(), w = Width();
  // Leaves room for weekCount_ + 1 grid lines; e.g. h = 401 with 6 rows gives 396 / 6 = 66, but 66
  // * 6 + 7 = 403 > 401, so rows become 65.
  int rowHeight = (h - weekCount_ + 1) / weekCount_;
  int colWidth = (w - 8) / 7;
  if (rowHeight * weekCount_ + weekCount_ + 1 > h) --rowHeight;
  if (colWidth * 7 + 8 > w) --colWidth;
  // A control smaller than its grid lines would give negative sizes.
  SetDefaultRowHeight(std::max(rowHeight, 0));
  SetDefaultColWidth(std::max(colWidth, 0));
}

void TCaleViewGrid::DrawCell(int ACol, int ARow, const GRect& R, vcl::TGridDrawState) {
  vcl::TCanvas& cv = *Canvas();
  if (!cv.HandleAllocated()) return;
  const TDateTime date = CellDate(ACol, ARow);
  cv.Brush->Style = vcl::bsSolid;
  // Columns 0 and 6 take the weekend colour.
  cv.Brush->Color = (ACol == 0 || ACol == 6) ? weekEndBackColor_ : backColor_;
  cv.FillRect(R);
  // date_ may carry a time of day (from sys::Date() or a task's StartDate), so only its day is
  // compared.
  if (date == Day(date_) && selectedBackColor_ != vcl::clNone) {
    cv.Brush->Color = selectedBackColor_;
    cv.FillRect(R);
  }
  calendar_page::DrawDayHeader(cv, R, date, titleBackColor_, titleTextColor_);
}

void TCaleViewGrid::Paint() {
  // The base paint draws every cell through DrawCell; bars go on top and overflow marks last,
  // above the bars.
  TCustomGrid::Paint();
  // The caption boxes paint in their own paint events; ask for one when what
  // they show changed.
  if (captionFirstDate_ != firstDate_ || captionColWidth_ != DefaultColWidth()) {
    captionFirstDate_ = firstDate_;
    captionColWidth_ = DefaultColWidth();
    view_->frame_.monthCaption->Invalidate();
    view_->frame_.weekCaption->Invalidate();
  }
  gdi::Dc* dc = Canvas()->Handle();
  // Without a device context, a project or any task, neither bars nor overflow marks are drawn.
  if (!dc || !project_ || project_->TaskIterator.Count() == 0) return;
  PaintTasks(*dc);
  for (int c = 0; c < 7; ++c)
    for (int r = 0; r < weekCount_; ++r)
      if (OverflowFlag(c, r)) DrawOverflowMark(*dc, c, r);
}

// Only a cell inside the page moves date_ and re-picks the selected task; clicking an empty part
// of a cell sets selectedTask_ to null.
bool TCaleViewGrid::SelectCell(int ACol, int ARow) {
  if (ACol >= 0 && ACol < 7 && ARow >= 0 && ARow < weekCount_) {
    date_ = CellDate(ACol, ARow);
    const gdi::TPoint mouse = CursorClientPos();
    const GRect r = CellRectOf(ACol, ARow);
    // TaskAtCellPoint wants coordinates relative to the cell's top-left corner.
    selectedTask_ = TaskAtCellPoint(ACol, ARow, mouse.x - r.Left, mouse.y - r.Top);
  }
  Invalidate();
  return TCustomGrid::SelectCell(ACol, ARow);
}

// selectedTask_ was set by SelectCell for this click; a task event wins over a cell event, and
// neither fires without a project.
void TCaleViewGrid::Click() {
  TCustomGrid::Click();
  if (!project_) return;
  if (OnTaskClick && selectedTask_)
    OnTaskClick(project_, selectedTask_);
  else if (OnCellClick)
    OnCellClick(Col(), Row(), CellDate(Col(), Row()));
}

void TCaleViewGrid::DblClick() {
  TCustomGrid::DblClick();
  if (!project_) return;
  if (OnTaskDblClick && selectedTask_)
    OnTaskDblClick(project_, selectedTask_);
  else if (OnCellDblClick)
    OnCellDblClick(Col(), Row(), CellDate(Col(), Row()));
}

void TCaleViewGrid::MouseMove(vcl::TShiftState, int X, int Y) {
  // MouseCoord gives negative coordinates outside the cells, so no hit test runs there.
  hotCell_ = MouseCoord(X, Y);
  TVXTask* hit = nullptr;
  if (hotCell_.X >= 0 && hotCell_.Y >= 0) {
    const GRect r = CellRectOf(hotCell_.X, hotCell_.Y);
    hit = TaskAtCellPoint(hotCell_.X, hotCell_.Y, X - r.Left, Y - r.Top);
  }
  SetCursor(hit ? vcl::crHandPoint : vcl::crDefault);
}

// ---------------------------------------------------------------- task bars

void TCaleViewGrid::AssignBarLanes() {
  // Without a project the lane and day vectors become empty.
  const int count = project_ ? project_->TaskIterator.Count() : 0;
  barLanes_.resize(count);
  std::vector<double> starts(count), ends(count);
  if (count > 0) {
    const TTaskIterator& it = project_->TaskIterator;
    for (int i = 0; i < count; ++i) {
      starts[i] = Day(it[i]->StartDate);
      ends[i] = Day(it[i]->EndDate);
    }
    barLanes_[0] = 0;
    // A task drops one lane below the previous task in iterator order when it starts on or before
    // that task's end day, otherwise it shares its lane; e.g. days 1–5, 3–8, 10–12 get lanes 0, 1,
    // 1. Lanes never decrease.
    for (int i = 1; i < count; ++i) barLanes_[i] = barLanes_[i - 1] + (starts[i] <= ends[i - 1] ? 1 : 0);
  }
  // Built even when empty, so taskDays_ always matches barLanes_ in count.
  taskDays_.Build(std::move(starts), std::move(ends));
  lanesStale_ = false;
}

void TCaleViewGrid::EnsureBarLanes() {
  const int count = project_ ? project_->TaskIterator.Count() : 0;
  // The size check also catches additions or deletions whose notice has not yet marked the lanes
  // stale.
  if (lanesStale_ || tasksArriving_ || static_cast<int>(barLanes_.size()) != count) AssignBarLanes();
}

namespace {

// Posted to the grid by an addition: the caller has set the new tasks' dates.
constexpr unsigned kTasksArrived = win::WM_USER + 1;

}  // namespace

void TCaleViewGrid::TaskAdded() {
  // Several additions before the event loop runs share one posted message.
  if (tasksArriving_) return;
  tasksArriving_ = true;
  vcl::PostMessage(this, kTasksArrived, 0, 0);
}

intptr_t TCaleViewGrid::Perform(unsigned Msg, intptr_t WParam, intptr_t LParam) {
  // When the posted message arrives the new dates are set: lanes are rebuilt once more at the next
  // paint, then cached again.
  if (Msg != kTasksArrived) return TCustomGrid::Perform(Msg, WParam, LParam);
  tasksArriving_ = false;
  lanesStale_ = true;
  Invalidate();
  return 0;
}

TGridCoord TCaleViewGrid::DateToCell(TDateTime d) const {
  d = Day(d);
  // With the column-major layout CellDate(6, weekCount_ - 1) is the last day of the page.
  const TDateTime first = CellDate(0, 0), last = CellDate(6, weekCount_ - 1);
  if (d < first) return {-1, -1};
  if (d > last) return {kAfterPage, kAfterPage};
  // Offset in days from the first cell; e.g. 16 days in gives column 2, row 2.
  const int n = static_cast<int>(std::trunc(d - first));
  return {n % 7, n / 7};
}

// Only Y picks the lane; the X offset is ignored and the cell's date picks the task.
TVXTask* TCaleViewGrid::TaskAtCellPoint(int ACol, int ARow, int, int Y) {
  // The band above kFirstLaneTop holds no bars.
  if (Y <= kFirstLaneTop) return nullptr;
  const int pitch = taskBarHeight_ + taskBarGap_;
  if (pitch <= 0) return nullptr;
  const int lane = (Y - kFirstLaneTop) / pitch;
  // Rejects the gap below a bar; with height 10 and gap 2, Y = 40 is offset 22, lane 1 (12 + 10 =
  // 22, a hit), while Y = 41 is offset 23, in the gap.
  if (lane * pitch + taskBarHeight_ < Y - kFirstLaneTop) return nullptr;
  if (ACol < 0 || ACol > 6 || ARow < 0 || ARow >= weekCount_ || !project_) return nullptr;
  const TTaskIterator& it = project_->TaskIterator;
  // Reads lanes only after they are brought up to date.
  EnsureBarLanes();
  const TDateTime date = CellDate(ACol, ARow);
  // Lanes never decrease: the tasks of one lane are a contiguous run.
  const auto run = std::equal_range(barLanes_.begin(), barLanes_.end(), lane);
  for (auto i = run.first; i != run.second; ++i) {
    const int index = static_cast<int>(i - barLanes_.begin());
    // Returns the first task of the lane whose day range covers the cell's date.
    if (taskDays_.First(index) <= date && date <= taskDays_.Last(index)) return it[index];
  }
  return nullptr;
}

void TCaleViewGrid::PaintTasks(gdi::Dc& dc) {
  // Only overflows found in this paint get marked.
  ClearOverflowFlags();
  EnsureBarLanes();
  const TTaskIterator& it = project_->TaskIterator;
  // The tasks that meet the page, in the iterator's order (a task ending
  // before it starts draws nothing anywhere).
  taskDays_.Meeting(CellDate(0, 0), CellDate(6, weekCount_ - 1), pageTasks_);
  // Captions in the task font, bold only for the selected task.
  vcl::TFont plain(*taskFont_);
  // fonts is indexed by the selected flag: 0 is this plain copy with textColor_, 1 the task font
  // with hotTextColor_.
  plain.SetStyle(plain.Style() & ~vcl::fsBold);
  const CaptionFont fonts[2] = {{plain.Handle(), gdi::ColorToRGB(textColor_)},
                                {taskFont_->Handle(), gdi::ColorToRGB(hotTextColor_)}};
  for (const int i : pageTasks_) {
    TVXTask* t = it[i];
    const TDateTime start = taskDays_.First(i), end = taskDays_.Last(i);
    // Foreign-project nodes draw as a line with a caption pill, every other task as a box.
    unsigned style = t->GetType() == ttForeignProject ? bar_style::kLine : bar_style::kBox;
    if (t->Critical) style |= bar_style::kCritical;
    if (t->MileStone) style |= bar_style::kMileStone;
    const bool selected = t == selectedTask_;
    DrawTaskBar(dc, i, captionType_ == ctCode ? t->Code : t->Name, style, selected, fonts[selected], start, end);
  }
}

// Full-width rows have neither a start nor an end cap; nothing is drawn when fromRow > toRow.
void TCaleViewGrid::DrawFullRows(gdi::Dc& dc, const Piece& p, int fromRow, int toRow) {
  for (int r = fromRow; r <= toRow; ++r) {
    DrawBarSpan(dc, p, {0, r}, {6, r});
    DrawBarCaption(dc, p, {0, r}, {6, r});
  }
}

void TCaleViewGrid::DrawTaskBar(gdi::Dc& dc, int index, const std::string& caption, unsigned style, bool selected,
                                const CaptionFont& font, TDateTime start, TDateTime end) {
  const Piece p{barLanes_[index], caption, style, selected, font};
  const TGridCoord s = DateToCell(start), e = DateToCell(end);
  // Covers the whole page: every row is a full span.
  if (Before(s) && After(e)) {
    DrawFullRows(dc, p, 0, weekCount_ - 1);
  } else if ((Before(s) && Before(e)) || (After(s) && After(e))) {
    return;
  } else if (Before(s)) {
    DrawFullRows(dc, p, 0, e.Y - 1);
    DrawBarSpan(dc, p, {0, e.Y}, {e.X - 1, e.Y});
    DrawBarEnd(dc, p, e);
    DrawBarCaption(dc, p, {0, e.Y}, e);
  } else if (After(e)) {
    DrawBarSpan(dc, p, {s.X + 1, s.Y}, {6, s.Y});
    DrawBarStart(dc, p, s);
    DrawBarCaption(dc, p, s, {6, s.Y});
    DrawFullRows(dc, p, s.Y + 1, weekCount_ - 1);
  } else {
    DrawBarRange(dc, p, s, e);
  }
}

void TCaleViewGrid::DrawBarRange(gdi::Dc& dc, const Piece& p, TGridCoord s, TGridCoord e) {
  // Example: s = {5, 0}, e = {1, 2} draws a span in column 6 of row 0, the start cap in column 5,
  // row 1 full, a span in column 0 of row 2 and the end cap in column 1.
  const int rows = e.Y - s.Y, cols = e.X - s.X;
  if (rows < 0) return;
  if (rows == 0) {
    if (cols < 0) return;
    // One row: a middle span only when at least one cell lies between the caps; with s == e both
    // caps share one cell.
    if (cols >= 2) DrawBarSpan(dc, p, {s.X + 1, s.Y}, {e.X - 1, s.Y});
    DrawBarStart(dc, p, s);
    DrawBarEnd(dc, p, e);
    DrawBarCaption(dc, p, s, e);
    return;
  }
  if (s.X < 6) DrawBarSpan(dc, p, {s.X + 1, s.Y}, {6, s.Y});
  DrawBarStart(dc, p, s);
  DrawBarCaption(dc, p, s, {6, s.Y});
  DrawFullRows(dc, p, s.Y + 1, e.Y - 1);
  if (e.X >= 1) DrawBarSpan(dc, p, {0, e.Y}, {e.X - 1, e.Y});
  DrawBarEnd(dc, p, e);
  DrawBarCaption(dc, p, {0, e.Y}, e);
}

bool TCaleViewGrid::LaneFits(const GRect& r, int lane, int& y1, int& y2) const {
  // Example with cell top 0, bottom 65, height 10, gap 2: lane 3 gives 54–64 and fits, lane 4
  // starts at 66 and does not.
  y1 = r.Top + kFirstLaneTop + lane * (taskBarHeight_ + taskBarGap_);
  y2 = y1 + taskBarHeight_;
  return !(r.Bottom < y1 || r.Bottom < y2);
}

void TCaleViewGrid::DrawPieceBox(gdi::Dc& dc, const Piece& p, int x1, int y1, int x2, int y2, bool left,
                                 bool right) {
  // Line bars and a fill colour of clNone draw no fill; fill priority is selected, then milestone,
  // then plain.
  if (taskFillColor_ != vcl::clNone && !p.LineBar()) {
    const TColor fill = p.selected ? taskFillHotColor_ : p.MileStone() ? mileStoneColor_ : taskFillColor_;
    dc.FillRect({x1, y1, x2, y2}, gdi::CreateSolidBrush(gdi::ColorToRGB(fill)));
  }
  // Border priority is selected, then critical, then plain; the selected bar's pen is 2 pixels
  // wide.
  TColor pen = p.selected ? taskBorderHotColor_ : p.Critical() ? criticalBorderColor_ : taskBorderColor_;
  int width = p.selected ? 2 : 1;
  // A line bar is one horizontal line at mid-height; when selected it takes the hot fill colour.
  if (p.LineBar()) {
    if (p.selected) pen = taskFillHotColor_;
    gdi::SelectGuard g(dc, gdi::CreatePen(gdi::PS_SOLID, width, gdi::ColorToRGB(pen)));
    const int y = (y1 + y2) / 2;
    dc.MoveToEx(x1, y);
    dc.LineTo(x2, y);
    return;
  }
  gdi::SelectGuard g(dc, gdi::CreatePen(gdi::PS_SOLID, width, gdi::ColorToRGB(pen)));
  dc.MoveToEx(x1, y1);
  dc.LineTo(x2, y1);
  dc.MoveToEx(x1, y2);
  dc.LineTo(x2, y2);
  // Side edges only close the start and end caps, so adjacent pieces read as one bar.
  if (left) {
    dc.MoveToEx(x1, y1);
    dc.LineTo(x1, y2);
  }
  if (right) {
    dc.MoveToEx(x2, y1);
    dc.LineTo(x2, y2);
  }
}

void TCaleViewGrid::DrawBarStart(gdi::Dc& dc, const Piece& p, TGridCoord cell) {
  const GRect r = CellRectOf(cell.X, cell.Y);
  int y1, y2;
  // A lane too low for the cell flags that cell instead of drawing.
  if (!LaneFits(r, p.lane, y1, y2)) return SetOverflow(cell.X, cell.Y);
  DrawPieceBox(dc, p, r.Left + 1, y1, r.Left + DefaultColWidth() - 1, y2, true, false);
}

void TCaleViewGrid::DrawBarEnd(gdi::Dc& dc, const Piece& p, TGridCoord cell) {
  const GRect r = CellRectOf(cell.X, cell.Y);
  int y1, y2;
  if (!LaneFits(r, p.lane, y1, y2)) return SetOverflow(cell.X, cell.Y);
  // The end cap starts 2 pixels in and draws its right edge.
  DrawPieceBox(dc, p, r.Left + 2, y1, r.Left + DefaultColWidth() - 1, y2, false, true);
}

void TCaleViewGrid::DrawBarSpan(gdi::Dc& dc, const Piece& p, TGridCoord left, TGridCoord right) {
  if (left.X > 6) return;  // a start in the last column leaves nothing to span
  // Each covered cell adds one grid-line pixel, and the box reaches 2 pixels past each side to
  // overlap the caps; e.g. 3 columns of 100 give 303 + 4 pixels.
  const int n = right.X - left.X + 1;
  const GRect r = CellRectOf(left.X, left.Y);
  int y1, y2;
  // Fit is judged on the first cell, and on failure every cell of the span is flagged.
  if (!LaneFits(r, p.lane, y1, y2)) {
    for (int c = left.X; c <= right.X; ++c) SetOverflow(c, left.Y);
    return;
  }
  DrawPieceBox(dc, p, r.Left - 2, y1, r.Left + n * (DefaultColWidth() + 1) + 2, y2, false, false);
}

void TCaleViewGrid::DrawBarCaption(gdi::Dc& dc, const Piece& p, TGridCoord left, TGridCoord right) {
  const int n = right.X - left.X + 1;
  const GRect r = CellRectOf(left.X, left.Y);
  int y1, y2;
  // A caption that does not fit is skipped; the bar pieces already flagged the overflow.
  if (!LaneFits(r, p.lane, y1, y2)) return;
  // Spans n columns plus the n - 1 grid lines between them; e.g. 3 columns of 100 end 302 pixels
  // right of r.Left.
  GRect text{r.Left, y1, r.Left + n * DefaultColWidth() + (n - 1) - 1, y2};
  gdi::SelectGuard f(dc, p.font.handle);
  if (p.LineBar()) {
    const TColor c = p.selected ? taskFillHotColor_ : p.Critical() ? criticalBorderColor_ : taskBorderColor_;
    // The pill is 30 pixels wider than the caption and centred in the text rectangle.
    const int w = dc.TextExtent(p.caption).cx + 30;
    const int x1 = r.Left + (text.Right - text.Left - w) / 2;
    gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(c)));
    gdi::SelectGuard brush(dc, gdi::CreateSolidBrush(gdi::ColorToRGB(c)));
    dc.RoundRect(x1, y1, x1 + w, y2, 10, 10);
  }
  dc.SetTextColor(p.font.color);
  // Transparent mode keeps the text from painting a background over the fill or pill; the old mode
  // is restored after.
  const int mode = dc.SetBkMode(gdi::TRANSPARENT);
  dc.DrawText(p.caption, text, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_END_ELLIPSIS);
  dc.SetBkMode(mode);
}

void TCaleViewGrid::DrawOverflowMark(gdi::Dc& dc, int ACol, int ARow) {
  const GRect r = CellRectOf(ACol, ARow);
  vcl::TCanvas& cv = *Canvas();
  // Draws through the canvas in a small font, then resets the brush style and a font size of 9 for
  // later cell drawing.
  SetCaptionFont(*cv.Font, 6, false);
  cv.Font->SetColor(titleTextColor_);
  cv.Brush->Style = vcl::bsClear;
  cv.TextOut(r.Right - 36, r.Top + 3, "▼");
  cv.Brush->Style = vcl::bsSolid;
  cv.Font->SetSize(9);
  (void)dc;
}

// ---------------------------------------------------------------- change link

namespace {

bool InSubtreeOf(const TVXPrjObject* node, const TVXPrjObject* root) {
  // True when root is the node itself or one of its ancestors; a null node gives false.
  for (; node; node = node->Parent())
    if (node == root) return true;
  return false;
}

}  // namespace

void TCWPrjDataChangeLink::BeforeTaskDelete(TVXPrjObject* node) {
  // The task is about to go: never keep a pointer to it or to its subtree.
  if (TVXTask* selected = view_->grid_->selectedTask_; selected && InSubtreeOf(selected, node))
    view_->grid_->selectedTask_ = nullptr;
}

void TCWPrjDataChangeLink::AfterTaskDelete() { view_->Refresh(); }
// TaskAdded opens the arrival window before Refresh repaints.
void TCWPrjDataChangeLink::AfterTaskAdd(TVXPrjObject*) {
  view_->grid_->TaskAdded();
  view_->Refresh();
}
// Only marks the lanes; no repaint is asked for here.
void TCWPrjDataChangeLink::AfterTaskChange(TVXPrjObject*) { view_->grid_->lanesStale_ = true; }
void TCWPrjDataChangeLink::EndUpdate() { view_->Refresh(); }

void TCWPrjDataChangeLink::SetSelect(TVXPrjObject* newNode, TVXPrjObject*) {
  // A null node counts as the project, and any node other than a task or foreign project clears
  // the selection.
  const TTaskType type = newNode ? newNode->GetType() : ttProject;
  if (type != ttTask && type != ttForeignProject) {
    view_->SetSelectedTask(nullptr);
    return;
  }
  auto* task = static_cast<TVXTask*>(newNode);
  // Only a newly selected task pages the calendar to its start; reselecting the same task keeps
  // the page.
  if (task != view_->GetSelectedTask()) {
    view_->SetDate(task->StartDate);
    view_->Refresh();
  }
  view_->SetSelectedTask(task);
}

// ---------------------------------------------------------------- the view

TCaleView::TCaleView(vcl::TComponent* AOwner) : TPanel(AOwner) {
  InitCalendar();
  link_ = std::make_unique<TCWPrjDataChangeLink>(this);
}

TCaleView::~TCaleView() {
  // The link goes first, while grid_ and frame_ still exist, since its handlers reach into both.
  link_.reset();
  delete grid_;
  frame_.Free();
}

void TCaleView::InitCalendar() {
  frame_ = calendar_page::BuildFrame(*this);
  frame_.scrollBar->OnScroll = [this](vcl::TObject* s, vcl::TScrollCode code, int& pos) {
    ScrollHandler(s, code, pos);
  };
  // These handlers read grid_, which is created a few lines below, before any paint can run them.
  frame_.monthCaption->OnPaint = [this](vcl::TObject*) { PaintMonthName(grid_->firstDate_); };
  frame_.weekCaption->OnPaint = [this](vcl::TObject*) { PaintWeekCaption(); };
  grid_ = new TCaleViewGrid(this, this);
  calendar_page::PlaceGrid(frame_, *grid_, 6);
  // Pages to today and sets date_, so today's cell is the selected day.
  SetDate(sys::Date());
  grid_->selectedTask_ = nullptr;
  grid_->ClearOverflowFlags();
}

void TCaleView::SetScrollPosition(TDateTime d) {
  frame_.scrollBar->SetPosition(calendar_page::ScrollPosition(d));
}

void TCaleView::SetDate(TDateTime d) {
  // date_ is set before paging, so the highlighted day follows.
  grid_->date_ = d;
  grid_->ScrollPage(d);
  SetScrollPosition(d);
}

void TCaleView::ScrollHandler(vcl::TObject*, vcl::TScrollCode code, int& pos) {
  TCaleViewGrid& g = *grid_;
  // ScrollTarget gives no day for a code it does not page on, and then the page stays.
  if (auto day = calendar_page::ScrollTarget(code, pos, g.firstDate_, g.lastDate_, 7 * g.weekCount_))
    g.ScrollPage(*day);
}

void TCaleView::SetProject(TVXProject* project) {
  if (project == grid_->project_) return;
  grid_->project_ = project;
  // The old pointer belongs to the previous project.
  grid_->selectedTask_ = nullptr;
  grid_->AssignBarLanes();
  link_->SetProject(project);
  // Without a project no tasks are drawn, and only this case asks for a refresh here.
  if (!project) Refresh();
}

void TCaleView::SetSelectedTask(TVXTask* task) {
  grid_->selectedTask_ = task;
  Refresh();
}

void TCaleView::Refresh() {
  // Stale lanes make the next paint or hit test reread every task's days.
  grid_->lanesStale_ = true;
  Repaint();
  grid_->Invalidate();
}

void TCaleView::SetFlat(bool value) {
  flat_ = value;
  calendar_page::ApplyFlat(*this, frame_, *grid_, value);
}

void TCaleView::SetColor(TColor c) {
  calendar_page::SetFrameColor(frame_, c);
  grid_->Changed();
}

void TCaleView::SetTaskFont(const vcl::TFont& f) {
  grid_->taskFont_->Assign(f);
  grid_->Changed();
}

void TCaleView::PaintWeekCaption() { calendar_page::PaintWeekCaption(*frame_.weekCaption, grid_->DefaultColWidth()); }

void TCaleView::PaintMonthName(TDateTime date) { calendar_page::PaintMonthName(*frame_.monthCaption, date, true); }

}  // namespace KWPrjStruct
