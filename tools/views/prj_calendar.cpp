/*
 * Shows one task's daily plan as a six-week calendar and lets the user select days and edit a work
 * day's value in place. TDailyPlanList keeps the records in the order they were added, plus two
 * indexes: the first record for each key, and the first and last record for each day. TCaleGrid
 * maps its 42 cells to dates. It paints each cell's base colour, then the plan values, and it
 * keeps the selection and an editor that writes back to a record. TPrjCalendar is the panel that
 * owns the frame, the scroll bar and the grid. It passes the host's calls through to the grid and
 * moves pages through ScrollPage, which must run before any cell date is read.
 */
#include "tools/views/prj_calendar.h"

#include <algorithm>
#include <iterator>

#include "platform/base/exception.h"
#include "platform/base/numbers.h"
#include "platform/vcl/forms.h"
#include "tools/controls/vx_edit.h"

namespace KWPrjStruct {

namespace {

const char* const kCaption = "日历";
const char* const kNoticeCaption = "日历提示";
const char* const kNotANumber = "输入不正确。请输入一个数值！ ";
const char* const kBelowZero = "输入不正确。数值不能小于零。 ";
const char* const kAboveMaximum = "输入数值不能超过 ";
const char* const kProjectFinished = "该项目已经完工或停工，不能修改任务日历。";
const char* const kBeforeCutOff = "该工作日处于进度截止日期之前，不能修改。";

// Six rows of seven days, so a page runs from firstDate_ to firstDate_ + 41.
constexpr int kPageDays = 42;

// Removes the time part so that records, cells and selection compare by calendar day. Every key in
// byDay_ and selectedDays_ goes through this.
TDateTime Day(TDateTime d) { return sys::DateOf(d); }

void Tell(const std::string& text, const char* caption, unsigned icon) {
  vcl::EnsureApplication()->MessageBox(text, caption, vcl::MB_OK | icon);
}

}  // namespace

// ---------------------------------------------------------------- records

void TDailyPlanList::Attach(TDateTime day, std::size_t i) {
  // A new day starts with first = last = i and a count of 1. Otherwise the day's range widens: a
  // day holding records 3 and 7 that gets record 5 keeps first 3 and last 7, with count 3.
  auto [it, added] = byDay_.try_emplace(day, DayRecords{i, i, 1});
  if (added) return;
  DayRecords& r = it->second;
  r.first = std::min(r.first, i);
  r.last = std::max(r.last, i);
  ++r.count;
}

// Expects the day to be attached already. Replace only calls this with the record's current day.
void TDailyPlanList::Detach(TDateTime day, std::size_t i) {
  const auto it = byDay_.find(day);
  DayRecords& r = it->second;
  if (--r.count == 0) {
    byDay_.erase(it);
    return;
  }
  // When i lay strictly between the day's ends, both ends still hold, so no rescan is needed.
  if (i != r.first && i != r.last) return;
  // The day keeps other records: find its ends again.
  r = {records_.size(), 0, r.count};
  // The rescan skips i because records_[i] still carries its old date until Replace overwrites it.
  for (std::size_t k = 0; k < records_.size(); ++k) {
    if (k == i || Day(records_[k].PlanDate) != day) continue;
    r.first = std::min(r.first, k);
    r.last = std::max(r.last, k);
  }
}

void TDailyPlanList::Add(const TDailyPlanData& d) {
  const std::size_t i = records_.size();
  records_.push_back(d);
  // try_emplace keeps the earliest index, so a key added again later is never the record that
  // FirstOfKey or Replace reaches.
  firstOfKey_.try_emplace(d.Key, i);
  Attach(Day(d.PlanDate), i);
}

bool TDailyPlanList::Replace(const TDailyPlanData& d) {
  const auto key = firstOfKey_.find(d.Key);
  if (key == firstOfKey_.end()) return false;
  const std::size_t i = key->second;
  const TDateTime oldDay = Day(records_[i].PlanDate), newDay = Day(d.PlanDate);
  // The day indexes change only when the calendar day changes. A new time on the same day only
  // overwrites the record.
  if (oldDay != newDay) {
    Detach(oldDay, i);
    Attach(newDay, i);
  }
  records_[i] = d;
  return true;
}

void TDailyPlanList::Clear() {
  records_.clear();
  firstOfKey_.clear();
  byDay_.clear();
}

TDailyPlanData* TDailyPlanList::FirstOfKey(int key) {
  const auto it = firstOfKey_.find(key);
  return it == firstOfKey_.end() ? nullptr : &records_[it->second];
}

const TDailyPlanData* TDailyPlanList::FirstOfKey(int key) const {
  // Forwards to the non-const overload, which only looks up the record and changes nothing.
  return const_cast<TDailyPlanList*>(this)->FirstOfKey(key);
}

TDailyPlanData* TDailyPlanList::FirstOfDay(TDateTime day) {
  const auto it = byDay_.find(Day(day));
  return it == byDay_.end() ? nullptr : &records_[it->second.first];
}

// Painting uses the last record of a day, while editing uses FirstOfDay.
const TDailyPlanData* TDailyPlanList::LastOfDay(TDateTime day) const {
  const auto it = byDay_.find(Day(day));
  return it == byDay_.end() ? nullptr : &records_[it->second.last];
}

// ---------------------------------------------------------------- the grid

TCaleGrid::TCaleGrid(vcl::TComponent* AOwner, TPrjCalendar* calendar) : TCustomGrid(AOwner), calendar_(calendar) {
  // The editor starts hidden and above the top edge. With 4 digits and float input it matches
  // ValueText's format.
  editor_ = new TVXEdit(this);
  editor_->SetParent(this);
  editor_->Hide();
  editor_->SetBounds(editor_->Left(), -20, editor_->Width(), 18);
  editor_->SetCtl3D(false);
  editor_->SetEditFlat(true);
  editor_->SetDigLen(4);
  editor_->SetCharType(ctFloat);
  // Routes the editor's keys to EditKeyDown, so Enter commits and Escape closes.
  editor_->OnKeyDown = [this](vcl::TObject* s, vcl::WORD& key, vcl::TShiftState shift) { EditKeyDown(s, key, shift); };
  editor_->Font()->SetColor(vcl::clBlack);
  editor_->SetColor(vcl::clWhite);
}

TCaleGrid::~TCaleGrid() { delete editor_; }

bool TCaleGrid::EditorShown() const { return editor_->Visible(); }

void TCaleGrid::AssignDates(TDateTime firstSunday) {
  // Cells are stored column by column at c * 6 + r, the same layout CellDate reads. Row 2, column
  // 3 is index 20, holding firstSunday + 17.
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 7; ++c) cellDates_[c * 6 + r] = firstSunday + 7 * r + c;
}

void TCaleGrid::Resize() {
  TCustomGrid::Resize();
  const int h = Height(), w = Width();
  // Six rows plus 7 pixels of lines must fit. For h = 100, (93) / 6 = 15 and 97 <= 100, so 15 is
  // kept. For h = 5, the result is 0, then -1, then clamped to 0.
  int rowHeight = (h - 7) / 6;
  int colWidth = (w - 8) / 7;
  if (rowHeight * 6 + 7 > h) --rowHeight;
  if (colWidth * 7 + 8 > w) --colWidth;
  SetDefaultRowHeight(std::max(rowHeight, 0));
  SetDefaultColWidth(std::max(colWidth, 0));
  // Keeps an open editor over its cell after the size changes.
  if (EditorShown()) PlaceEditor();
}

void TCaleGrid::DrawCell(int ACol, int ARow, const vcl::TRect& R, vcl::TGridDrawState) {
  vcl::TCanvas& cv = *Canvas();
  if (!cv.HandleAllocated()) return;
  const TDateTime date = CellDate(ACol, ARow);
  cv.Brush->Style = vcl::bsSolid;
  // Columns 0 and 6, the week's ends, get the rest colour as their base.
  cv.Brush->Color = (ACol == 0 || ACol == 6) ? taskRestColor_ : backColor_;
  cv.Font->SetColor(textColor_);
  cv.FillRect(R);
  // date_ may carry a time part, so it is compared by day.
  if (date == Day(date_)) {
    cv.Brush->Color = selectedBackColor_;
    cv.Font->SetColor(selectedTextColor_);
    cv.FillRect(R);
  }
  calendar_page::DrawDayHeader(cv, R, date, titleBackColor_, titleTextColor_);
}

void TCaleGrid::Paint() {
  TCustomGrid::Paint();
  // The captions are redrawn only when the page start or column width changed since the last
  // paint. The -1 starting values force the first one.
  if (captionFirstDate_ != firstDate_ || captionColWidth_ != DefaultColWidth()) {
    captionFirstDate_ = firstDate_;
    captionColWidth_ = DefaultColWidth();
    calendar_->frame_.monthCaption->Invalidate();
    calendar_->frame_.weekCaption->Invalidate();
  }
  PaintTaskPlan();
}

std::string TCaleGrid::ValueText(double value) const {
  const int digits = editor_->DigLen();
  // With fewer than 1 digit the default format is used. Otherwise the text is fixed-point: with
  // DigLen 4, 2.5 becomes "2.5000".
  return digits < 1 ? sys::FloatToStr(value) : sys::FloatToStrF(value, sys::FloatFormat::Fixed, 15, digits);
}

void TCaleGrid::PaintTaskPlan() {
  vcl::TCanvas& cv = *Canvas();
  if (plans_.Empty() || !cv.HandleAllocated()) return;
  // Nothing to draw when the plan's day range does not overlap the page.
  if (PlanLast() < firstDate_ || PlanFirst() > lastDate_) return;
  const int editorHalf = editor_->Height() / 2;
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 7; ++c) {
      const TDateTime date = CellDate(c, r);
      const TDailyPlanData* plan = plans_.LastOfDay(date);
      if (!plan) continue;
      const vcl::TRect cell = CellRect(c, r);
      // Fills only below the header band so the day header stays visible.
      const vcl::TRect area{cell.Left, cell.Top + calendar_page::kHeaderBand, cell.Right, cell.Bottom};
      calendar_page::SetCaptionFont(*cv.Font, 9, false);
      cv.Font->SetColor(textColor_);
      cv.Brush->Style = vcl::bsSolid;
      // The day type picks the background. An unlisted type keeps DrawCell's base colour.
      switch (plan->DayType) {
        case wdWork: cv.Brush->Color = taskColor_; cv.FillRect(area); break;
        case wdRest: cv.Brush->Color = taskRestColor_; cv.FillRect(area); break;
        case wdCompleted:
          cv.Font->SetColor(compTextColor_);
          cv.Brush->Color = compBackColor_;
          cv.FillRect(area);
          break;
        default: break;
      }
      // Selection is painted over the day-type colour.
      if (selectedDays_.contains(date)) {
        cv.Brush->Color = selectedBackColor_;
        cv.Font->SetColor(selectedTextColor_);
        cv.FillRect(area);
      }
      cv.Brush->Style = vcl::bsClear;
      // Same vertical offset as PlaceEditor, so the editor opens over the drawn value. For a
      // 60-pixel cell and an 18-pixel editor: (60 - 9) / 2 = 25.
      cv.TextOut(cell.Left + 2, cell.Top + (cell.Bottom - cell.Top - editorHalf) / 2, ValueText(plan->Value));
      cv.Brush->Style = vcl::bsSolid;
    }
  }
}

// ---------------------------------------------------------------- selecting

void TCaleGrid::ClearSelection() { selectedDays_.clear(); }

void TCaleGrid::TagSelected(TDateTime d) {
  d = Day(d);
  if (!plans_.Empty() && PlanFirst() <= d && d <= PlanLast()) {
    // erase returns the number removed, so this toggles. A day outside the plan is never selected,
    // but it still becomes date_ when nothing is selected.
    if (!selectedDays_.erase(d)) selectedDays_.insert(d);
  }
  // The set is ordered, so begin() is the earliest selected day.
  date_ = selectedDays_.empty() ? d : *selectedDays_.begin();
}

void TCaleGrid::SelectCurrentDay() {
  ClearSelection();
  TagSelected(CellDate(Col(), Row()));
}

void TCaleGrid::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  TCustomGrid::MouseDown(Button, Shift, X, Y);
  const vcl::TGridCoord cell = MouseCoord(X, Y);
  // Negative coordinates mean the click hit no cell. Only left clicks on a cell change the
  // selection.
  if (Button == vcl::mbLeft && cell.X >= 0 && cell.Y >= 0) {
    const TDateTime c = Day(CellDate(cell.X, cell.Y));
    if (Shift.Contains(vcl::ssShift)) {
      // Shift with no selection acts as a single toggle and leaves the anchor as it was.
      if (selectedDays_.empty()) {
        TagSelected(c);
      } else {
        ClearSelection();
        const TDateTime from = std::min(anchorDate_, c), to = std::max(anchorDate_, c);
        // Only plan days can be selected: walk the part of the range inside
        // the plan, then Date as if every day of the range had been tagged.
        for (TDateTime d = std::max(from, PlanFirst()); d <= std::min(to, PlanLast()); d += 1) TagSelected(d);
        // date_ follows the same rule as TagSelected, using the range's end when no plan day fell
        // inside the range.
        date_ = selectedDays_.empty() ? to : *selectedDays_.begin();
      }
    } else if (Shift.Contains(vcl::ssCtrl)) {
      TagSelected(c);
      // Ctrl toggles one day and makes it the anchor for a later Shift click.
      anchorDate_ = c;
    } else {
      ClearSelection();
      TagSelected(c);
      anchorDate_ = c;
    }
  }
  Invalidate();
}

// Replaces the grid's own keys: every move re-selects the day under the
// current cell, and moving past the first or last row pages by a week.
void TCaleGrid::KeyDown(vcl::WORD& Key, vcl::TShiftState) {
  switch (Key) {
    case vcl::VK_RETURN:
      if (!EditorShown()) DblClick();
      break;
    case vcl::VK_PRIOR:
    case vcl::VK_NEXT:
      // PageUp aims at firstDate_ - 41 and PageDown at lastDate_ + 1. Where the new page starts is
      // decided by ScrollPage.
      calendar_->ScrollPage(Key == vcl::VK_PRIOR ? firstDate_ - (kPageDays - 1) : lastDate_ + 1);
      SelectCurrentDay();
      Invalidate();
      break;
    case vcl::VK_LEFT:
      if (Col() > 0) SetCol(Col() - 1);
      SelectCurrentDay();
      break;
    case vcl::VK_RIGHT:
      if (Col() < 6) SetCol(Col() + 1);
      SelectCurrentDay();
      break;
    case vcl::VK_UP:
    case vcl::VK_DOWN: {
      const bool up = Key == vcl::VK_UP;
      const int edge = up ? 0 : 5;
      if (Row() != edge) {
        SetRow(Row() + (up ? -1 : 1));
        SelectCurrentDay();
      } else {
        // At the edge row the page moves one week instead. The day just before the page or one
        // week after its start is handed to ScrollPage.
        calendar_->ScrollPage(up ? firstDate_ - 1 : firstDate_ + 7);
        SelectCurrentDay();
        SetRow(edge);
        Invalidate();
      }
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------- editing

void TCaleGrid::DblClick() {
  TCustomGrid::DblClick();
  // Checks run in order: finished project, day on or before the cutoff, editing disabled (silent).
  // Only then does the editor open, and only over a work day that has a record.
  if (prjFinished_) return Tell(kProjectFinished, kNoticeCaption, vcl::MB_ICONINFORMATION);
  const TDateTime d = Day(CellDate(Col(), Row()));
  if (d <= Day(completedDate_)) return Tell(kBeforeCutOff, kNoticeCaption, vcl::MB_ICONINFORMATION);
  if (!calendar_->enableEdit_) return;
  if (const TDailyPlanData* plan = plans_.FirstOfDay(d); plan && plan->DayType == wdWork)
    ShowEditAt(Col(), Row(), plan->Value);
}

void TCaleGrid::PlaceEditor() {
  const vcl::TRect r = CellRect(editCol_, editRow_);
  const int h = r.Bottom - r.Top;
  // The editor sits at the same height as the value drawn by PaintTaskPlan.
  editor_->SetBounds(r.Left, r.Top + (h - editor_->Height() / 2) / 2, r.Right - r.Left, editor_->Height());
}

void TCaleGrid::ShowEditAt(int ACol, int ARow, double value) {
  editCol_ = ACol;
  editRow_ = ARow;
  editDate_ = Day(CellDate(ACol, ARow));
  PlaceEditor();
  editor_->Show();
  try {
    // If setting the text throws, a message is shown and the editor stays open and focused.
    editor_->SetTextProp(ValueText(value));
  } catch (const std::exception&) {
    vcl::ShowMessage("ERROR.");
  }
  editor_->SetFocus();
}

void TCaleGrid::HideEditor() { editor_->Hide(); }

void TCaleGrid::ClickHandler(vcl::TObject*) {
  if (EditorShown()) {
    double v = 0;
    std::string refusal;
    // Refusals are checked in order: not a number, negative, above maxValue_. With maxValue_ at 0
    // only 0 passes.
    if (!sys::TryStrToFloat(editor_->GetVxEditText(), v))
      refusal = kNotANumber;
    else if (v < 0)
      refusal = kBelowZero;
    else if (v > calendar_->maxValue_)
      refusal = kAboveMaximum + sys::FloatToStr(calendar_->maxValue_) + ".";
    if (!refusal.empty()) {
      // After a refusal the editor stays open with focus, and OnClick does not fire.
      Tell(refusal, kCaption, vcl::MB_ICONERROR);
      editor_->SetFocus();
      return;
    }
    // The day the editor was opened on, even when the page moved since.
    if (TDailyPlanData* plan = plans_.FirstOfDay(editDate_); plan && plan->Value != v) {
      // The last-edit fields and modified_ change only when the value really differs. An unchanged
      // value leaves them as they were.
      calendar_->LastOldValue = plan->Value;
      plan->Value = v;
      modified_ = true;
      calendar_->LastNewValue = v;
      calendar_->LastEditKey = plan->Key;
    }
    HideEditor();
  }
  // modified_ stays true until CancelEdit or SetModified(false), so later clicks keep repainting.
  if (modified_) Invalidate();
  // Fires on every grid click and scroll, whether or not a value was committed.
  if (calendar_->OnClick) calendar_->OnClick(nullptr);
}

void TCaleGrid::EditKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState) {
  if (Key == vcl::VK_RETURN) {
    if (EditorShown()) {
      ClickHandler(Sender);
      HideEditor();
    }
  } else if (Key == vcl::VK_ESCAPE) {
    HideEditor();
  } else {
    return;
  }
  // Zeroing Key consumes Enter and Escape. Other keys returned earlier and reach the editor.
  Key = 0;
  SetFocus();
}

void TCaleGrid::TopLeftChanged() {
  TCustomGrid::TopLeftChanged();
  // Scrolling the grid hides the editor without committing.
  HideEditor();
}

// ---------------------------------------------------------------- the calendar

TPrjCalendar::TPrjCalendar(vcl::TComponent* AOwner) : TPanel(AOwner) { InitCalendar(); }

TPrjCalendar::~TPrjCalendar() {
  delete grid_;
  frame_.Free();
}

void TPrjCalendar::InitCalendar() {
  // The frame comes first because the grid is placed in it. SetDate comes last because ScrollPage
  // uses both the grid and the scroll bar.
  frame_ = calendar_page::BuildFrame(*this);
  frame_.scrollBar->OnScroll = [this](vcl::TObject* s, vcl::TScrollCode code, int& pos) {
    ScrollHandler(s, code, pos);
  };
  frame_.monthCaption->OnPaint = [this](vcl::TObject*) { PaintMonthName(grid_->firstDate_); };
  frame_.weekCaption->OnPaint = [this](vcl::TObject*) { PaintWeekCaption(); };
  grid_ = new TCaleGrid(this, this);
  calendar_page::PlaceGrid(frame_, *grid_, 6);
  // Every grid click goes through ClickHandler, which commits an open editor.
  grid_->OnClick = [this](vcl::TObject* s) { grid_->ClickHandler(s); };
  SetDate(sys::Date());
}

// ---------------------------------------------------------------- records

void TPrjCalendar::AddDailyPlan(int key, TDateTime day, double value, TWorkDayType type) {
  // Days on or before completedDate_ are stored as completed whatever type is passed, so set the
  // cutoff before adding records.
  if (Day(day) <= Day(grid_->completedDate_)) type = wdCompleted;
  grid_->plans_.Add({key, day, value, type});
}

void TPrjCalendar::ReplaceDailyPlan(int key, TDateTime day, double value, TWorkDayType type) {
  // Replace's result is ignored: an unknown key changes nothing but still repaints. The cutoff
  // rule is not applied here.
  grid_->plans_.Replace({key, day, value, type});
  grid_->Invalidate();
}

void TPrjCalendar::ClearDailyPlan() {
  grid_->HideEditor();
  grid_->ClearSelection();
  grid_->anchorDate_ = 0;
  grid_->plans_.Clear();
  grid_->Invalidate();
}

double TPrjCalendar::GetTotalValue() const {
  double total = 0;
  // Sums every record, including several records on one day or with one key.
  for (const TDailyPlanData& d : grid_->plans_.Records()) total += d.Value;
  return total;
}

void TPrjCalendar::ChangePlanValue(int key, double value) {
  // Changes only the first record of the key and does not repaint.
  if (TDailyPlanData* d = grid_->plans_.FirstOfKey(key)) d->Value = value;
}

double TPrjCalendar::GetDailyPlan(int key) const {
  const TDailyPlanData* d = grid_->plans_.FirstOfKey(key);
  // An unknown key reads as 0, the same as a plan value of 0.
  return d ? d->Value : 0;
}

void TPrjCalendar::CancelEdit() {
  grid_->HideEditor();
  // Values already committed stay in the records. Only the flag is cleared.
  grid_->modified_ = false;
}

// ---------------------------------------------------------------- paging

void TPrjCalendar::ScrollPage(TDateTime d) {
  TCaleGrid& g = *grid_;
  // The page start comes from calendar_page, and lastDate_ spans 42 days from it. The scroll bar
  // follows d itself.
  g.firstDate_ = calendar_page::PageStart(d);
  g.lastDate_ = g.firstDate_ + kPageDays - 1;
  g.AssignDates(g.firstDate_);
  g.Invalidate();
  frame_.scrollBar->SetPosition(calendar_page::ScrollPosition(Day(d)));
}

void TPrjCalendar::SetDate(TDateTime d) {
  // date_ keeps d as given, time part included.
  grid_->date_ = d;
  ScrollPage(d);
}

void TPrjCalendar::ScrollHandler(vcl::TObject* Sender, vcl::TScrollCode code, int& pos) {
  // Commits an open editor first. Paging happens only when ScrollTarget yields a day.
  grid_->ClickHandler(Sender);
  if (auto day = calendar_page::ScrollTarget(code, pos, grid_->firstDate_, grid_->lastDate_, kPageDays))
    ScrollPage(*day);
}

void TPrjCalendar::PaintWeekCaption() {
  calendar_page::PaintWeekCaption(*frame_.weekCaption, grid_->DefaultColWidth());
}

void TPrjCalendar::PaintMonthName(TDateTime date) {
  calendar_page::PaintMonthName(*frame_.monthCaption, date, false);
}

// ---------------------------------------------------------------- properties

void TPrjCalendar::SetCompDate(TDateTime d) {
  // Repaints only. Records added earlier keep their day type.
  grid_->completedDate_ = d;
  grid_->Invalidate();
}

void TPrjCalendar::SetColor(TColor c) {
  calendar_page::SetFrameColor(frame_, c);
  grid_->Changed();
}

void TPrjCalendar::SetFlat(bool value) {
  flat_ = value;
  calendar_page::ApplyFlat(*this, frame_, *grid_, value);
}

int TPrjCalendar::Precision() const { return grid_->editor_->DigLen(); }

void TPrjCalendar::SetPrecision(int v) {
  // An unchanged precision skips the refresh.
  if (v == grid_->editor_->DigLen()) return;
  grid_->editor_->SetDigLen(v);
  Refresh();
  grid_->Invalidate();
}

void TPrjCalendar::SetEnableEdit(bool v) {
  enableEdit_ = v;
  // Disabling closes an open editor without committing it.
  if (!v) grid_->HideEditor();
}

TDateTime TPrjCalendar::GetSelected(unsigned i) const {
  const auto& days = grid_->selectedDays_;
  // std::next walks the set, so the cost grows with i.
  return i < days.size() ? *std::next(days.begin(), i) : 0;
}

int TPrjCalendar::EditCharType() const { return grid_->editor_->CharType(); }
void TPrjCalendar::SetEditCharType(int t) { grid_->editor_->SetCharType(t); }
int TPrjCalendar::EditDigLen() const { return grid_->editor_->DigLen(); }
void TPrjCalendar::SetEditDigLen(int n) { grid_->editor_->SetDigLen(n); }
int TPrjCalendar::EditMaxLength() const { return grid_->editor_->MaxLength(); }
void TPrjCalendar::SetEditMaxLength(int n) { grid_->editor_->SetMaxLength(n); }

}  // namespace KWPrjStruct
