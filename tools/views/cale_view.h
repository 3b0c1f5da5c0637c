#pragma once
// TCaleView: the month calendar view. A wall calendar of whole weeks (Sunday
// to Saturday, one row per week, one cell per day) that draws the tasks of a
// project as bars across the days they cover, follows the project's selection
// through a change link and pages by weeks with a vertical scroll bar.
//
// TCaleViewGrid is its day grid: the cells, paging, clicks, and the task-bar
// layer (lanes, pieces per week row, captions, overflow marks, hit test).

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/model/change_link.h"
#include "tools/views/calendar_page.h"
#include "tools/views/day_span_index.h"

namespace KWPrjStruct {

class TVXProject;
class TVXPrjObject;
class TVXTask;
class TCaleView;

using sys::TDateTime;
using vcl::TColor;
using vcl::TGridCoord;

enum TCaptionType : std::uint8_t { ctName, ctCode };

using TCaleTaskEvent = std::function<void(TVXProject* AProject, TVXPrjObject* ATask)>;
using TCaleCellEvent = std::function<void(int ACol, int ARow, TDateTime ADate)>;

// Four 4-bit fields; a field is set when all its bits are 1.
namespace bar_style {
constexpr unsigned kBox = 0x000F;
constexpr unsigned kLine = 0x00F0;  // a foreign-project node
constexpr unsigned kCritical = 0x0F00;
constexpr unsigned kMileStone = 0xF000;
inline bool Has(unsigned style, unsigned field) { return (style & field) == field; }
}  // namespace bar_style

// A coordinate of DateToCell for a date after the page.
constexpr int kAfterPage = 0xFFFF;

class TCaleViewGrid : public vcl::TCustomGrid {
 public:
  static constexpr int kCells = 42;
  static constexpr int kFirstLaneTop = 18;

  TCaleViewGrid(vcl::TComponent* AOwner, TCaleView* view);
  ~TCaleViewGrid() override;

  // --- page
  TDateTime FirstDate() const { return firstDate_; }
  TDateTime LastDate() const { return lastDate_; }
  TDateTime Date() const { return date_; }
  TDateTime CellDate(int ACol, int ARow) const { return cellDates_[ACol * 6 + ARow]; }
  int WeekCount() const { return weekCount_; }
  bool OverflowFlag(int ACol, int ARow) const { return overflow_[ACol * 6 + ARow]; }

  // --- bars
  const std::vector<int>& BarLanes() const { return barLanes_; }
  TVXTask* SelectedTask() const { return selectedTask_; }
  TVXProject* Project() const { return project_; }
  TGridCoord DateToCell(TDateTime d) const;
  // The task whose bar lies under (x, y), pixels from the cell's top-left
  // corner; null when no bar is there.
  TVXTask* TaskAtCellPoint(int ACol, int ARow, int X, int Y);
  // Lanes and the index of task days, kept until the project announces a
  // change (or the view is refreshed), so a paint visits only the tasks of
  // the shown weeks.
  void AssignBarLanes();

  TCaleTaskEvent OnTaskClick, OnTaskDblClick;
  TCaleCellEvent OnCellClick, OnCellDblClick;

 protected:
  void Paint() override;
  void DrawCell(int ACol, int ARow, const vcl::TRect& ARect, vcl::TGridDrawState AState) override;
  bool SelectCell(int ACol, int ARow) override;
  void Click() override;
  void DblClick() override;
  void Resize() override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
  intptr_t WantSpecialKey(vcl::WORD, vcl::TShiftState) override { return 0; }
  intptr_t Perform(unsigned Msg, intptr_t WParam, intptr_t LParam) override;

 private:
  friend class TCaleView;
  friend class TCWPrjDataChangeLink;
  struct Piece;
  struct CaptionFont {
    gdi::HFONT handle;
    gdi::COLORREF color;
  };

  void ScrollPage(TDateTime d);
  void FillCellDates();
  void ApplyWeekCount(int n);
  void ClearOverflowFlags() { overflow_.fill(false); }
  void EnsureBarLanes();
  void TaskAdded();
  void SetOverflow(int ACol, int ARow) { overflow_[ACol * 6 + ARow] = true; }
  void PaintTasks(gdi::Dc& dc);
  void DrawTaskBar(gdi::Dc& dc, int index, const std::string& caption, unsigned style, bool selected,
                   const CaptionFont& font, TDateTime start, TDateTime end);
  void DrawBarRange(gdi::Dc& dc, const Piece& p, TGridCoord s, TGridCoord e);
  void DrawBarStart(gdi::Dc& dc, const Piece& p, TGridCoord cell);
  void DrawBarEnd(gdi::Dc& dc, const Piece& p, TGridCoord cell);
  void DrawBarSpan(gdi::Dc& dc, const Piece& p, TGridCoord left, TGridCoord right);
  void DrawBarCaption(gdi::Dc& dc, const Piece& p, TGridCoord left, TGridCoord right);
  void DrawFullRows(gdi::Dc& dc, const Piece& p, int fromRow, int toRow);
  // Lane top for a piece in a cell of top y; false when it does not fit.
  bool LaneFits(const vcl::TRect& r, int lane, int& y1, int& y2) const;
  void DrawPieceBox(gdi::Dc& dc, const Piece& p, int x1, int y1, int x2, int y2, bool left, bool right);
  void DrawOverflowMark(gdi::Dc& dc, int ACol, int ARow);
  vcl::TRect CellRectOf(int ACol, int ARow) const;
  void Changed() { Invalidate(); }

  TCaleView* view_;
  std::array<TDateTime, kCells> cellDates_{};
  std::array<bool, kCells> overflow_{};
  TGridCoord hotCell_{-1, -1};
  TColor backColor_ = vcl::clWhite;
  TColor weekEndBackColor_ = gdi::RGB(239, 235, 239);
  TColor selectedBackColor_ = gdi::RGB(206, 206, 255);
  TColor titleBackColor_ = gdi::RGB(231, 223, 222);
  TColor titleTextColor_ = vcl::clBlack;
  TColor textColor_ = gdi::RGB(0, 65, 132);
  TColor hotTextColor_ = vcl::clBlack;
  TColor taskFillColor_ = gdi::RGB(247, 247, 247);
  TColor taskFillHotColor_ = gdi::RGB(206, 227, 255);
  TColor taskBorderColor_ = gdi::RGB(132, 130, 198);
  TColor taskBorderHotColor_ = gdi::RGB(148, 146, 206);
  TColor criticalBorderColor_ = gdi::RGB(255, 130, 132);
  TColor mileStoneColor_ = gdi::RGB(143, 143, 197);
  TColor compBackColor_ = gdi::RGB(228, 228, 241);
  TColor compTextColor_ = vcl::clBlack;
  TColor taskRestColor_ = vcl::clBlack;
  TDateTime firstDate_ = 0, lastDate_ = 0, date_ = 0;
  TCaptionType captionType_ = ctName;
  TVXTask* selectedTask_ = nullptr;
  TVXProject* project_ = nullptr;
  int taskBarHeight_ = 10;
  int taskBarGap_ = 2;
  std::unique_ptr<vcl::TFont> taskFont_;
  int weekCount_ = 6;
  std::vector<int> barLanes_;
  TDaySpanIndex taskDays_;
  std::vector<int> pageTasks_;
  bool lanesStale_ = true;
  // The model announces an addition before the caller sets the new task's
  // dates, and announces no date edit: from an addition until the event
  // loop runs again, every paint and hit test reads the dates again.
  bool tasksArriving_ = false;
  // What the caption boxes last showed, so the grid's paint repaints them
  // only when the page or the column width changed.
  TDateTime captionFirstDate_ = -1;
  int captionColWidth_ = -1;
};

class TCWPrjDataChangeLink : public TVXPrjDataChangeLink {
 public:
  explicit TCWPrjDataChangeLink(TCaleView* view) : view_(view) {}
  void BeforeTaskDelete(TVXPrjObject* node) override;
  void AfterTaskDelete() override;
  void AfterTaskAdd(TVXPrjObject* node) override;
  // A task's dates may have moved its bar: its lanes are worked out anew at
  // the next paint.
  void AfterTaskChange(TVXPrjObject* node) override;
  void EndUpdate() override;
  void SetSelect(TVXPrjObject* newNode, TVXPrjObject* oldNode) override;

 private:
  TCaleView* view_;
};

class TCaleView : public vcl::TPanel {
 public:
  explicit TCaleView(vcl::TComponent* AOwner);
  ~TCaleView() override;

  void InitCalendar();
  void SetProject(TVXProject* project);
  TVXProject* GetProject() const { return grid_->project_; }
  void SetDate(TDateTime d);
  TDateTime GetDate() const { return grid_->date_; }
  void ScrollPage(TDateTime d) { grid_->ScrollPage(d); }
  void ScrollHandler(vcl::TObject* Sender, vcl::TScrollCode Code, int& ScrollPos);
  void SetSelectedTask(TVXTask* task);
  TVXTask* GetSelectedTask() const { return grid_->project_ ? grid_->selectedTask_ : nullptr; }
  // Reads the tasks' days again and repaints: the change link calls it, and
  // a host that changed task dates without an update scope.
  virtual void Refresh();
  void SetFlat(bool value);
  bool Flat() const { return flat_; }
  void PaintWeekCaption();
  void PaintMonthName(TDateTime date);
  static TDateTime PosToDateTime(int pos) { return calendar_page::PosToDateTime(pos); }
  static int DateTimeToPos(TDateTime date) { return calendar_page::DateTimeToPos(date); }
  void DrawCalendar(const std::string&, const std::string&) {}

  // --- properties
  TColor GetColor() const { return frame_.inner->Color(); }
  void SetColor(TColor c);
#define KW_CALE_COLOR(Name, field)                      \
  TColor Name() const { return grid_->field; }          \
  void Set##Name(TColor c) { SetGridValue(grid_->field, c); }
  KW_CALE_COLOR(BackColor, backColor_)
  KW_CALE_COLOR(WeekEndBackColor, weekEndBackColor_)
  KW_CALE_COLOR(SelectedBackColor, selectedBackColor_)
  KW_CALE_COLOR(TitleBackColor, titleBackColor_)
  KW_CALE_COLOR(TitleTextColor, titleTextColor_)
  KW_CALE_COLOR(TextColor, textColor_)
  KW_CALE_COLOR(HotTextColor, hotTextColor_)
  KW_CALE_COLOR(TaskFillColor, taskFillColor_)
  KW_CALE_COLOR(TaskFillHotColor, taskFillHotColor_)
  KW_CALE_COLOR(TaskBorderColor, taskBorderColor_)
  KW_CALE_COLOR(TaskBorderHotColor, taskBorderHotColor_)
  KW_CALE_COLOR(CriticalBorderColor, criticalBorderColor_)
  KW_CALE_COLOR(MileStoneColor, mileStoneColor_)
  KW_CALE_COLOR(CompBackColor, compBackColor_)
  KW_CALE_COLOR(CompTextColor, compTextColor_)
  KW_CALE_COLOR(TaskRestColor, taskRestColor_)
#undef KW_CALE_COLOR
  int TaskBarHeight() const { return grid_->taskBarHeight_; }
  void SetTaskBarHeight(int v) { SetGridValue(grid_->taskBarHeight_, v); }
  int TaskBarGap() const { return grid_->taskBarGap_; }
  void SetTaskBarGap(int v) { SetGridValue(grid_->taskBarGap_, v); }
  const vcl::TFont& TaskFont() const { return *grid_->taskFont_; }
  void SetTaskFont(const vcl::TFont& f);
  int WeekCount() const { return grid_->weekCount_; }
  void SetWeekCount(int n) { grid_->ApplyWeekCount(n); }
  TCaptionType CaptionType() const { return grid_->captionType_; }
  void SetCaptionType(TCaptionType t) { SetGridValue(grid_->captionType_, t); }

  TCaleViewGrid* Grid() const { return grid_; }
  vcl::TScrollBar* ScrollBar() const { return frame_.scrollBar; }
  vcl::TPaintBox* MonthCaption() const { return frame_.monthCaption; }
  vcl::TPaintBox* WeekCaption() const { return frame_.weekCaption; }
  TCWPrjDataChangeLink* ChangeLink() const { return link_.get(); }

 private:
  friend class TCaleViewGrid;
  friend class TCWPrjDataChangeLink;
  template <class T>
  void SetGridValue(T& field, T value) {
    if (field == value) return;
    field = value;
    grid_->Changed();
  }
  void SetScrollPosition(TDateTime d);

  calendar_page::Frame frame_;
  TCaleViewGrid* grid_ = nullptr;
  bool flat_ = false;
  std::unique_ptr<TCWPrjDataChangeLink> link_;
};

}  // namespace KWPrjStruct
