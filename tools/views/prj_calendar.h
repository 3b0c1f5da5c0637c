#pragma once
// TPrjCalendar: one task's plan as a calendar of six weeks. Each plan day
// shows its planned quantity on a background that tells the kind of day;
// the user selects days with the mouse and the keys and types new values
// into an editor over a work day. The host passes the records
// (AddDailyPlan) and reads the values back (GetDailyPlan, GetTotalValue, the
// last-edit fields); the control is not bound to a project.
//
// TCaleGrid is its day grid. Records are placed by their own day, so a plan
// with gaps or in any order draws each value in its day's cell; a day with
// two records shows the later one, and every lookup by day or by key finds
// the first.

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/controls/char_type.h"
#include "tools/views/calendar_page.h"

class TVXEdit;

namespace KWPrjStruct {

class TPrjCalendar;

using sys::TDateTime;
using vcl::TColor;

enum TWorkDayType : std::uint8_t { wdWork = 0, wdRest = 1, wdCompleted = 2 };
enum TViewType : std::uint8_t { vtWorkLoad, vtPValue, vtResource, vtMaterial, vtTaskWorkLoad };

struct TDailyPlanData {
  int Key = 0;
  TDateTime PlanDate = 0;
  double Value = 0;
  TWorkDayType DayType = wdWork;
};

// The records in the order of adding, with the indexes the calendar looks
// them up by: the first record of each key, and the records of each day.
class TDailyPlanList {
 public:
  const std::vector<TDailyPlanData>& Records() const { return records_; }
  int Count() const { return static_cast<int>(records_.size()); }
  bool Empty() const { return records_.empty(); }
  void Add(const TDailyPlanData& d);
  // Replaces the first record of d.Key; false when there is none. Moving a
  // record off a day of several records looks that day up again (linear).
  bool Replace(const TDailyPlanData& d);
  void Clear();
  TDailyPlanData* FirstOfKey(int key);
  const TDailyPlanData* FirstOfKey(int key) const;
  // The first and the last record of a day (the day's whole part counts).
  TDailyPlanData* FirstOfDay(TDateTime day);
  const TDailyPlanData* LastOfDay(TDateTime day) const;
  // The least and greatest plan day; 0 for an empty list.
  TDateTime FirstDay() const { return byDay_.empty() ? 0 : byDay_.begin()->first; }
  TDateTime LastDay() const { return byDay_.empty() ? 0 : byDay_.rbegin()->first; }

 private:
  // The records of one day: the first and last index and how many.
  struct DayRecords {
    std::size_t first, last;
    int count;
  };
  void Attach(TDateTime day, std::size_t i);
  void Detach(TDateTime day, std::size_t i);

  std::vector<TDailyPlanData> records_;
  std::unordered_map<int, std::size_t> firstOfKey_;
  std::map<TDateTime, DayRecords> byDay_;
};

class TCaleGrid : public vcl::TCustomGrid {
 public:
  static constexpr int kCells = 42;

  TCaleGrid(vcl::TComponent* AOwner, TPrjCalendar* calendar);
  ~TCaleGrid() override;

  TDateTime FirstDate() const { return firstDate_; }
  TDateTime LastDate() const { return lastDate_; }
  TDateTime Date() const { return date_; }
  void SetADate(TDateTime d) { date_ = d; }
  TDateTime CellDate(int ACol, int ARow) const { return cellDates_[ACol * 6 + ARow]; }
  void AssignDates(TDateTime firstSunday);
  // The least and greatest plan day of the records (0 without records).
  TDateTime PlanFirst() const { return plans_.FirstDay(); }
  TDateTime PlanLast() const { return plans_.LastDay(); }
  const TDailyPlanList& DailyPlans() const { return plans_; }
  const std::set<TDateTime>& SelectedDays() const { return selectedDays_; }
  TDateTime AnchorDate() const { return anchorDate_; }
  int EditCol() const { return editCol_; }
  int EditRow() const { return editRow_; }
  TVXEdit* Editor() const { return editor_; }
  bool EditorShown() const;

  // Toggles d in the selection when it lies in the plan; Date becomes the
  // earliest selected day, or d when none is.
  void TagSelected(TDateTime d);
  // Opens the editor over the cell with the value; the commit goes to that
  // cell's day, whatever page shows by then.
  void ShowEditAt(int ACol, int ARow, double value);
  // Commits an open editor (refusing what is not a value the plan may take),
  // repaints a changed plan and fires the calendar's OnClick.
  void ClickHandler(vcl::TObject* Sender);
  void EditKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
  void PaintTaskPlan();

 protected:
  void Paint() override;
  void DrawCell(int ACol, int ARow, const vcl::TRect& ARect, vcl::TGridDrawState AState) override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
  void DblClick() override;
  void TopLeftChanged() override;
  void Resize() override;

 private:
  friend class TPrjCalendar;

  void HideEditor();
  void PlaceEditor();
  std::string ValueText(double value) const;
  // Empties the selection and selects the current cell's day.
  void SelectCurrentDay();
  void ClearSelection();
  void Changed() { Invalidate(); }

  TPrjCalendar* calendar_;
  std::array<TDateTime, kCells> cellDates_{};
  TVXEdit* editor_ = nullptr;
  std::set<TDateTime> selectedDays_;
  TDateTime anchorDate_ = 0;
  TColor backColor_ = vcl::clWhite;
  TColor textColor_ = vcl::clBlack;
  TColor titleBackColor_ = gdi::RGB(225, 222, 217);
  TColor titleTextColor_ = vcl::clBlack;
  TColor compBackColor_ = gdi::RGB(228, 228, 241);
  TColor compTextColor_ = vcl::clBlack;
  TColor selectedBackColor_ = gdi::RGB(206, 206, 255);
  TColor selectedTextColor_ = vcl::clBlack;
  TColor taskColor_ = gdi::RGB(255, 255, 230);
  TColor taskRestColor_ = gdi::RGB(240, 255, 223);
  TDateTime firstDate_ = 0, lastDate_ = 0;
  TDailyPlanList plans_;
  TDateTime date_ = 0;
  TDateTime completedDate_ = 0;
  int editCol_ = -1, editRow_ = -1;
  TDateTime editDate_ = 0;  // the day the open editor writes to
  bool modified_ = false;
  bool prjFinished_ = false;
  // What the caption boxes last showed.
  TDateTime captionFirstDate_ = -1;
  int captionColWidth_ = -1;
};

class TPrjCalendar : public vcl::TPanel {
 public:
  explicit TPrjCalendar(vcl::TComponent* AOwner);
  ~TPrjCalendar() override;

  void InitCalendar();

  // --- records
  void AddDailyPlan(int key, TDateTime day, double value, TWorkDayType type);
  void ReplaceDailyPlan(int key, TDateTime day, double value, TWorkDayType type);
  void ClearDailyPlan();
  double GetTotalValue() const;
  void ChangePlanValue(int key, double value);
  double GetDailyPlan(int key) const;
  void CancelEdit();

  // --- paging
  void SetDate(TDateTime d);
  TDateTime GetDate() const { return grid_->date_; }
  void ScrollPage(TDateTime d);
  void ScrollHandler(vcl::TObject* Sender, vcl::TScrollCode Code, int& ScrollPos);
  static TDateTime PosToDateTime(int pos) { return calendar_page::PosToDateTime(pos); }
  static int DateTimeToPos(TDateTime date) { return calendar_page::DateTimeToPos(date); }
  void PaintWeekCaption();
  void PaintMonthName(TDateTime date);
  void DrawCalendar(const std::string&, const std::string&) {}

  // --- properties
  TDateTime GetCompDate() const { return grid_->completedDate_; }
  void SetCompDate(TDateTime d);
  TColor GetColor() const { return frame_.inner->Color(); }
  void SetColor(TColor c);
#define KW_PRJ_CALENDAR_COLOR(Name, field)              \
  TColor Name() const { return grid_->field; }          \
  void Set##Name(TColor c) { SetGridValue(grid_->field, c); }
  KW_PRJ_CALENDAR_COLOR(BackColor, backColor_)
  KW_PRJ_CALENDAR_COLOR(TextColor, textColor_)
  KW_PRJ_CALENDAR_COLOR(TitleBackColor, titleBackColor_)
  KW_PRJ_CALENDAR_COLOR(TitleTextColor, titleTextColor_)
  KW_PRJ_CALENDAR_COLOR(CompBackColor, compBackColor_)
  KW_PRJ_CALENDAR_COLOR(CompTextColor, compTextColor_)
  KW_PRJ_CALENDAR_COLOR(SelectedBackColor, selectedBackColor_)
  KW_PRJ_CALENDAR_COLOR(SelectedTextColor, selectedTextColor_)
  KW_PRJ_CALENDAR_COLOR(TaskColor, taskColor_)
  KW_PRJ_CALENDAR_COLOR(TaskRestColor, taskRestColor_)
#undef KW_PRJ_CALENDAR_COLOR
  bool Modified() const { return grid_->modified_; }
  void SetModified(bool v) { grid_->modified_ = v; }
  bool Flat() const { return flat_; }
  void SetFlat(bool value);
  TViewType ViewType() const { return viewType_; }
  void SetViewType(TViewType v) { viewType_ = v; }
  int Precision() const;
  void SetPrecision(int v);
  bool PrjFinished() const { return grid_->prjFinished_; }
  void SetPrjFinished(bool v) { grid_->prjFinished_ = v; }
  bool EnableEdit() const { return enableEdit_; }
  void SetEnableEdit(bool v);
  // The i-th selected day in ascending order; 0 when i is not below SelCount.
  TDateTime GetSelected(unsigned i) const;
  int GetSelCount() const { return static_cast<int>(grid_->selectedDays_.size()); }
  float MaxValue() const { return maxValue_; }
  void SetMaxValue(float v) { maxValue_ = v; }
  int EditCharType() const;
  void SetEditCharType(int t);
  int EditDigLen() const;
  void SetEditDigLen(int n);
  int EditMaxLength() const;
  void SetEditMaxLength(int n);

  // The last committed edit, for the host.
  double LastOldValue = 0;
  double LastNewValue = 0;
  int LastEditKey = 0;

  TCaleGrid* Grid() const { return grid_; }
  vcl::TScrollBar* ScrollBar() const { return frame_.scrollBar; }
  vcl::TPaintBox* MonthCaption() const { return frame_.monthCaption; }
  vcl::TPaintBox* WeekCaption() const { return frame_.weekCaption; }

 private:
  friend class TCaleGrid;
  template <class T>
  void SetGridValue(T& field, T value) {
    if (field == value) return;
    field = value;
    grid_->Changed();
  }

  calendar_page::Frame frame_;
  TCaleGrid* grid_ = nullptr;
  bool flat_ = false;
  bool enableEdit_ = true;
  float maxValue_ = 0;
  TViewType viewType_ = vtWorkLoad;
};

}  // namespace KWPrjStruct
